// The leaderboard page and the JSON of a level. The page is made from a
// template whose every {{value}} is HTML-escaped by the template library, so
// a player named <script>alert(1)</script> shows as just that text.
#include <kainjow/mustache.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

#include "core/protocol.h"
#include "game/brick_def.h"
#include "web.h"

namespace server {

namespace {

using kainjow::mustache::data;
using kainjow::mustache::mustache;

// In the game's colours: the navy of its panels and screens, the blue and
// cyan of its logo, the amber line under its menu.
const char* const pageTemplate = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Shardfall leaderboard</title>
<style>
:root { color-scheme: dark; }
* { box-sizing: border-box; }
body { margin: 0; min-height: 100vh; color: #d7ecf8; background: #05080f linear-gradient(180deg, #0f233a 0, #05080f 480px) no-repeat;
  font: 16px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif; }
header { text-align: center; padding: 28px 12px 6px; }
h1 { margin: 0; font-size: clamp(36px, 11vw, 68px); font-weight: 900; letter-spacing: .16em; line-height: 1.1;
  color: #1696f8; background: linear-gradient(#d7ecf8 0%, #32c8e8 35%, #1696f8 62%, #156fc5 100%);
  -webkit-background-clip: text; background-clip: text; -webkit-text-fill-color: transparent;
  filter: drop-shadow(0 0 8px rgba(22, 150, 248, .55)); }
header p { margin: 6px 0 0; color: #8193b0; font-size: 13px; letter-spacing: .35em; text-transform: uppercase; }
nav { display: flex; flex-wrap: wrap; gap: 8px; justify-content: center; padding: 14px 12px 0; }
nav a { color: #d7ecf8; text-decoration: none; background: #1f2637; border: 1px solid #4b5975; border-radius: 14px;
  padding: 3px 12px; font-size: 14px; overflow-wrap: anywhere; }
nav a:hover, nav a:focus { border-color: #32c8e8; }
main { max-width: 760px; margin: 0 auto; padding: 4px 10px 28px; }
section { margin: 20px 0; border: 1px solid #4b5975; border-radius: 10px; overflow: hidden; background: #1f2637;
  box-shadow: 0 6px 20px rgba(0, 0, 0, .55), inset 0 1px 0 #5f6e8b; }
h2 { margin: 0; padding: 10px 14px; font-size: 19px; display: flex; flex-wrap: wrap; gap: 4px 12px;
  justify-content: space-between; align-items: baseline; overflow-wrap: anywhere;
  background: linear-gradient(#2a3a5b, #1f2637); border-bottom: 2px solid #f0a040; }
h2 small { color: #8193b0; font-size: 13px; font-weight: 400; }
table { width: 100%; border-collapse: collapse; table-layout: fixed; background: #0b1626; }
th { padding: 8px 10px; color: #8193b0; font-size: 12px; font-weight: 600; letter-spacing: .08em; text-transform: uppercase;
  text-align: left; border-bottom: 1px solid #324962; }
td { padding: 7px 10px; border-bottom: 1px solid #132036; }
tbody tr:nth-child(even) td { background: #0e1b2e; }
tbody tr:last-child td { border-bottom: 0; }
.pos { width: 3.2em; text-align: right; }
th.time { width: 8em; }
th.score { width: 6.5em; }
td.pos { color: #32c8e8; font-weight: 700; }
tr.top1 td.pos { color: #f0a040; }
tr.top2 td.pos { color: #d7ecf8; }
tr.top3 td.pos { color: #d18e47; }
td.name { overflow-wrap: anywhere; }
td.name a { color: #32c8e8; text-decoration: none; margin-left: .4em; }
.time, .score { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }
p.none { margin: 40px 0; text-align: center; color: #8193b0; }
footer { max-width: 760px; margin: 0 auto; padding: 0 14px 28px; color: #5a6a88; font-size: 13px; text-align: center; }
@media (max-width: 480px) {
  body { font-size: 14px; }
  th, td { padding: 6px 5px; }
  h2 { padding: 8px 10px; font-size: 17px; }
  .pos { width: 2.4em; }
  th.time { width: 6.9em; }
  th.score { width: 5.6em; }
}
</style>
</head>
<body>
<header>
<h1>SHARDFALL</h1>
<p>Leaderboard</p>
</header>
{{#several}}
<nav aria-label="Levels">
{{#levels}}<a href="#level-{{index}}">{{name}}</a>
{{/levels}}
</nav>
{{/several}}
<main>
{{#levels}}
<section id="level-{{index}}">
<h2><span>{{#titled}}{{title}}{{/titled}}{{^titled}}Level {{name}}{{/titled}}</span> <small>{{players}}</small></h2>
<table>
<thead><tr><th class="pos">#</th><th>Name</th><th class="time">Time</th><th class="score">Score</th></tr></thead>
<tbody>
{{#rows}}
<tr class="{{rank}}"><td class="pos">{{position}}</td><td class="name">{{name}}{{#verified}}<a href="/runs/{{run}}.sfr" title="Verified: the server replayed this run. Download its recording">&#10003;</a>{{/verified}}</td><td class="time">{{time}}</td><td class="score">{{score}}</td></tr>
{{/rows}}
</tbody>
</table>
</section>
{{/levels}}
{{^levels}}
<p class="none">No results yet: finish a level online to be the first.</p>
{{/levels}}
</main>
<footer>
<p>The best {{tableRows}} of each level: the lowest time, then the highest score. Times in seconds.{{#more}} The {{shown}} levels with the most players are shown, of {{total}}.{{/more}}</p>
<p>&#10003; marks a verified result: the server replayed its recorded run, which the mark downloads (watch it with shardfall --replay FILE).</p>
<p>As JSON: /api/levels/LEVEL</p>
</footer>
</body>
</html>
)";

// The shared levels: a card per level with the picture of its bricks. The
// pictures are markup the server made itself ({{{picture}}}); everything a
// player wrote (titles, names) is escaped.
const char* const levelsTemplate = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Shardfall shared levels</title>
<style>
:root { color-scheme: dark; }
* { box-sizing: border-box; }
body { margin: 0; min-height: 100vh; color: #d7ecf8; background: #05080f linear-gradient(180deg, #0f233a 0, #05080f 480px) no-repeat;
  font: 16px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif; }
header { text-align: center; padding: 28px 12px 6px; }
h1 { margin: 0; font-size: clamp(36px, 11vw, 68px); font-weight: 900; letter-spacing: .16em; line-height: 1.1;
  color: #1696f8; background: linear-gradient(#d7ecf8 0%, #32c8e8 35%, #1696f8 62%, #156fc5 100%);
  -webkit-background-clip: text; background-clip: text; -webkit-text-fill-color: transparent;
  filter: drop-shadow(0 0 8px rgba(22, 150, 248, .55)); }
header p { margin: 6px 0 0; color: #8193b0; font-size: 13px; letter-spacing: .35em; text-transform: uppercase; }
nav { display: flex; gap: 8px; justify-content: center; padding: 14px 12px 0; }
nav a { color: #d7ecf8; text-decoration: none; background: #1f2637; border: 1px solid #4b5975; border-radius: 14px;
  padding: 3px 12px; font-size: 14px; }
nav a.on { border-color: #f0a040; }
main { max-width: 980px; margin: 0 auto; padding: 14px 10px 28px; display: grid; gap: 16px;
  grid-template-columns: repeat(auto-fill, minmax(280px, 1fr)); }
article { border: 1px solid #4b5975; border-radius: 10px; overflow: hidden; background: #1f2637;
  box-shadow: 0 6px 20px rgba(0, 0, 0, .55), inset 0 1px 0 #5f6e8b; }
svg.picture { display: block; width: 100%; height: auto; aspect-ratio: 4 / 3; border-bottom: 2px solid #f0a040; }
h2 { margin: 0; padding: 8px 12px 0; font-size: 18px; overflow-wrap: anywhere; }
dl { margin: 0; padding: 4px 12px 10px; display: grid; grid-template-columns: auto 1fr; gap: 0 10px; font-size: 14px; }
dt { color: #8193b0; }
dd { margin: 0; overflow-wrap: anywhere; font-variant-numeric: tabular-nums; }
article p { margin: 0; padding: 0 12px 12px; display: flex; gap: 14px; font-size: 14px; }
article a { color: #32c8e8; text-decoration: none; }
p.none { grid-column: 1 / -1; margin: 40px 0; text-align: center; color: #8193b0; }
footer { max-width: 760px; margin: 0 auto; padding: 0 14px 28px; color: #5a6a88; font-size: 13px; text-align: center; }
</style>
</head>
<body>
<header>
<h1>SHARDFALL</h1>
<p>Shared levels</p>
</header>
<nav aria-label="Order">
<a href="/levels"{{#newest}} class="on"{{/newest}}>Newest</a>
<a href="/levels?order=played"{{^newest}} class="on"{{/newest}}>Most played</a>
<a href="/">Leaderboard</a>
</nav>
<main>
{{#levels}}
<article id="level-{{id}}">
{{{picture}}}
<h2>{{title}}</h2>
<dl>
<dt>By</dt><dd class="author">{{author}}</dd>
<dt>Players</dt><dd class="players">{{players}}</dd>
<dt>Best</dt><dd class="best">{{best}}</dd>
</dl>
<p><a href="/levels/{{id}}">Leaderboard</a> <a href="/levels/{{id}}.lvl" download>Download</a></p>
</article>
{{/levels}}
{{^levels}}
<p class="none">No shared levels yet: publish one from the editor.</p>
{{/levels}}
</main>
<footer>
<p>Levels players made and shared, {{shown}} at most. Best: the best verified time, in seconds.
In the game, Story Mode's Community set plays them. As JSON: /api/shared-levels</p>
</footer>
</body>
</html>
)";

}  // namespace

// Draws a level in two passes: first it drops the bricks that a later one hides, then it writes
// each remaining brick as a rect, grouping consecutive bricks that share a fill.
std::string levelPicture(const std::vector<LevelRecord>& records) {
  // A brick drawn over by a later one of the same place and shape cannot
  // be seen: only the last is drawn, which keeps a crowded level's page
  // small.
  std::vector<const LevelRecord*> shown;
  {
    // Maps (shape, whole x, whole y) to the index in shown of the last brick at that place.
    std::map<std::tuple<int, int, int>, std::size_t> last;
    for (const LevelRecord& r : records) {
      // Only shapes 1 to 6 are kept, since kBrickShapeSizes is indexed by shapeId - 1 below.
      if (r.shapeId < 1 || r.shapeId > 6) continue;  // no image: the game draws nothing
      // The key truncates positions to whole units, so bricks of one shape within the same unit
      // count as one place; each later brick overwrites the index of an earlier one.
      last[{r.shapeId, static_cast<int>(r.x), static_cast<int>(r.y)}] = shown.size();
      shown.push_back(&r);
    }
    std::vector<const LevelRecord*> kept;
    // A brick is kept only if it is the last one at its key, and the original order is preserved.
    // Example: two shape-2 bricks at (100, 50), at indices 0 and 1, leave last holding 1, so only
    // the second is drawn.
    for (std::size_t i = 0; i < shown.size(); ++i)
      if (last[{shown[i]->shapeId, static_cast<int>(shown[i]->x), static_cast<int>(shown[i]->y)}] == i)
        kept.push_back(shown[i]);
    shown.swap(kept);
  }
  // Colour channels outside 0 to 255 are clamped, so each one prints as exactly two hex digits.
  auto channel = [](int v) { return std::clamp(v, 0, 255); };
  // Brick positions are used as they are in the 800 by 600 viewBox, and the first rect paints the
  // background under every brick.
  std::string out =
      "<svg class=\"picture\" viewBox=\"0 0 800 600\" xmlns=\"http://www.w3.org/2000/svg\">"
      "<rect class=\"field\" width=\"800\" height=\"600\" fill=\"#05080f\"/>";
  // About 64 bytes per brick is an estimate; a longer picture only reallocates.
  out.reserve(out.size() + shown.size() * 64);
  std::string fill;  // of the group open now
  char buf[160];
  for (const LevelRecord* r : shown) {
    const float w = kBrickShapeSizes[r->shapeId - 1][0], h = kBrickShapeSizes[r->shapeId - 1][1];
    // A NaN or infinite alpha draws the brick opaque, and any other alpha is clamped to the range
    // 0 to 1.
    const float alpha = std::isfinite(r->alpha) ? std::clamp(r->alpha, 0.0f, 1.0f) : 1.0f;
    // %.3g keeps the opacity short: 0.5 prints as 0.5, and 0.12345 prints as 0.123.
    std::snprintf(buf, sizeof buf, "fill=\"#%02x%02x%02x\" fill-opacity=\"%.3g\"", channel(r->red),
                  channel(r->green), channel(r->blue), static_cast<double>(alpha));
    // Bricks of one colour in a row share a group: the colour is written once.
    if (fill != buf) {
      // A change of colour closes the previous group, except before the first brick, when fill is
      // still empty. Example: three red bricks followed by one blue brick give two groups.
      if (!fill.empty()) out += "</g>";
      // The attributes are copied out of buf here, before buf is reused for the rect below.
      fill = buf;
      out += "<g " + fill + ">";
    }
    // x and y are brick centres, so a 40 by 20 shape at (100, 50) gives a rect at x 80, y 40.
    std::snprintf(buf, sizeof buf, "<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\"/>",
                  static_cast<double>(r->x - w / 2), static_cast<double>(r->y - h / 2), static_cast<double>(w),
                  static_cast<double>(h));
    out += buf;
  }
  // Closes the last group; with no bricks, no group was opened and the picture is only the
  // background.
  if (!fill.empty()) out += "</g>";
  out += "</svg>";
  return out;
}

// Builds the mustache data and renders pageTemplate; every level's table must be set, since it is
// dereferenced for its rows.
std::string leaderboardPage(const Leaderboard& board) {
  data levels{data::type::list};
  std::size_t index = 0;
  for (const Leaderboard::Level& level : board.levels) {
    data rows{data::type::list};
    std::size_t position = 0;
    // Rows come in the table's order, and position is each row's 1-based place in it.
    for (const ScoreRow& row : level.table->rows) {
      ++position;
      data r;
      r.set("position", std::to_string(position));
      // The top three rows get the classes top1 to top3, which the template's CSS colours; lower
      // rows get an empty class.
      r.set("rank", position <= 3 ? "top" + std::to_string(position) : std::string());
      r.set("name", row.name);
      r.set("time", protocol::formatTime(row.time));
      r.set("score", std::to_string(row.score));
      // The verified mark and its download link also need a positive run id, so the mark never
      // links to run 0.
      r.set("verified", row.verified && row.run > 0 ? data::type::bool_true : data::type::bool_false);
      r.set("run", std::to_string(row.run));
      rows.push_back(r);
    }
    data l;
    // Anchors count from 1, matching the navigation links at the top of the page.
    l.set("index", std::to_string(++index));
    l.set("name", level.name);
    // With an empty title, the template shows the level as "Level NAME" instead.
    l.set("titled", level.title.empty() ? data::type::bool_false : data::type::bool_true);
    l.set("title", level.title);
    // Example: 1 gives "1 player", and 3 gives "3 players".
    l.set("players", std::to_string(level.players) + (level.players == 1 ? " player" : " players"));
    l.set("rows", rows);
    levels.push_back(l);
  }
  data page;
  page.set("levels", levels);
  // The navigation between levels appears only when there are two or more levels.
  page.set("several", board.levels.size() > 1 ? data::type::bool_true : data::type::bool_false);
  // The footer's note about hidden levels appears only when the storage reported more levels than
  // it sent.
  page.set("more", board.totalLevels > board.levels.size() ? data::type::bool_true : data::type::bool_false);
  page.set("shown", std::to_string(board.levels.size()));
  page.set("total", std::to_string(board.totalLevels));
  page.set("tableRows", std::to_string(protocol::tableRows));
  // The template is parsed again on every call.
  mustache tmpl{pageTemplate};
  return tmpl.render(page);
}

// Fills levelsTemplate, where the order only decides which of the two order links is marked as
// current.
std::string sharedLevelsPage(const SharedLevels& levels, LevelOrder order) {
  data list{data::type::list};
  for (const SharedLevel& level : levels) {
    data l;
    l.set("id", level.id);
    // The picture is stored markup placed unescaped by {{{picture}}}; every other field here is
    // escaped by the template.
    l.set("picture", level.picture);
    l.set("title", level.title);
    l.set("author", level.author);
    l.set("players", std::to_string(level.players));
    // A level without a best time shows a dash.
    l.set("best", level.hasBest ? protocol::formatTime(level.best) : std::string("-"));
    list.push_back(l);
  }
  data page;
  page.set("levels", list);
  page.set("newest", order == LevelOrder::Newest ? data::type::bool_true : data::type::bool_false);
  // The footer states the cap, pageSharedLevels, not how many levels this page actually holds.
  page.set("shown", std::to_string(WebServer::pageSharedLevels));
  mustache tmpl{levelsTemplate};
  return tmpl.render(page);
}

// The JSON form of the shared levels, which also carries what the page does not show: the brick
// count, the publication field and the download count.
std::string sharedLevelsJson(const SharedLevels& levels) {
  nlohmann::json list = nlohmann::json::array();
  for (const SharedLevel& l : levels) {
    // best starts as null so that a level without a best time still has the key, and file and page
    // give the paths to its download and its leaderboard.
    nlohmann::json j = {{"id", l.id},
                        {"title", l.title},
                        {"author", l.author},
                        {"bricks", l.bricks},
                        {"players", l.players},
                        {"best", nullptr},
                        {"published", l.published},
                        {"downloads", l.downloads},
                        {"file", "/levels/" + l.id + ".lvl"},
                        {"page", "/levels/" + l.id}};
    if (l.hasBest) j["best"] = l.best;
    list.push_back(std::move(j));
  }
  // The list is wrapped in an object under "levels", and dump() writes it without spacing.
  return nlohmann::json{{"levels", std::move(list)}}.dump();
}

// The /api/levels answer: the level's name and its rows in table order.
std::string levelJson(const std::string& level, const ScoreTable& table) {
  nlohmann::json rows = nlohmann::json::array();
  std::size_t position = 0;
  for (const ScoreRow& row : table.rows) {
    // Positions count from 1, and time is the raw number rather than the page's formatted text.
    nlohmann::json r = {
        {"position", ++position}, {"name", row.name}, {"time", row.time}, {"score", row.score}, {"verified", row.verified}};
    // The recording link follows the same rule as the page's mark: the row must be verified and
    // have a positive run id.
    if (row.verified && row.run > 0) r["recording"] = "/runs/" + std::to_string(row.run) + ".sfr";
    rows.push_back(std::move(r));
  }
  return nlohmann::json{{"level", level}, {"rows", std::move(rows)}}.dump();
}

}  // namespace server

// The player's settings: their file, the command line over them, and the
// Options screen that changes them.
#include "app/game_flow.h"
#include "app/options.h"
#include "harness.h"
#include "menu/main_menu.h"
#include "menu/options_menu.h"
#include "menu/settings.h"
#include "online/server_client.h"
#include "ui/widgets.h"

using harness::Harness;
namespace L = optionsLayout;

namespace {

// A game whose settings live in its own folder's config/shardfall/.
std::string settingsFile(Harness& h) { return (h.dir() / "config/shardfall/settings.txt").string(); }

void useFile(Harness& h, const Options& options = Options()) {
  useSettings(h.g(), options, settingsFile(h));
}

void toOptions(Harness& h) {
  enterMenu(h.g());
  h.step(2);
  h.clickAt(400, 410);   // "Options"
  h.step(2);
  ASSERT_EQ(h.state(), "options");
}

}  // namespace

// A newer version's lines survive an older game's save; the file's own
// comments and blank lines are written anew; CR LF files read as well.
TEST(SettingsFile, RoundTripKeepsUnknownLines) {
  TSettings s;
  std::string why;
  ASSERT_TRUE(parseSettings("# mine\r\n\r\n  sound = off \r\npaddle_colour = teal\r\nsound_volume=35\r\n"
                            "server = example.org:2100\nonline_highscores = yes\nslow_motion_right_button = 0\n"
                            "fullscreen = on\nwindow_size = 1600x1200\nfuture.thing = a = b\n",
                            s, why))
      << why;
  EXPECT_FALSE(s.sound);
  EXPECT_EQ(s.volume, 35);
  EXPECT_EQ(s.server, "example.org:2100");
  EXPECT_TRUE(s.highscores);
  EXPECT_FALSE(s.slowMotion);
  EXPECT_TRUE(s.fullscreen);
  EXPECT_EQ(s.windowW, 1600);
  EXPECT_EQ(s.windowH, 1200);
  EXPECT_EQ(s.otherLines, (std::vector<std::string>{"paddle_colour = teal", "future.thing = a = b"}));

  const std::string text = formatSettings(s);
  EXPECT_NE(text.find("paddle_colour = teal\n"), std::string::npos);
  EXPECT_NE(text.find("window_size = 1600x1200\n"), std::string::npos);
  TSettings again;
  ASSERT_TRUE(parseSettings(text, again, why)) << why;
  EXPECT_EQ(formatSettings(again), text);

  // Through the disk: the folder is made, nothing is left beside the file.
  Harness h;
  s.path = settingsFile(h);
  ASSERT_TRUE(saveSettings(h.m(), s));
  EXPECT_EQ(h.readFile("config/shardfall/settings.txt"), text);
  EXPECT_FALSE(h.exists("config/shardfall/settings.txt.tmp"));
  TSettings loaded;
  loaded.path = s.path;
  EXPECT_EQ(loadSettings(h.m(), loaded, why), SettingsLoad::Loaded);
  EXPECT_EQ(formatSettings(loaded), text);
}

// Whatever is wrong with the file, the game starts with the defaults, says
// so, and keeps the file aside; the next save writes a good one.
TEST(SettingsFile, ADamagedFileGivesTheDefaultsAMessageAndIsKeptAside) {
  const std::string cases[] = {
      "sound = off\njust some words\n",
      "sound_volume = 101\n",
      "sound_volume = -5\n",
      "sound = loud\n",
      "server = 300.1.2.3\n",
      "server = host:0\n",
      "= nameless\n",
      "fullscreen = maybe\n",
      "window_size = 1600\n",
      "window_size = 100x100\n",
      "window_size = 1600x1200x2\n",
      std::string("sound = off\n\0\n", 13),
      std::string(70 * 1024, '#'),
  };
  for (const std::string& bytes : cases) {
    Harness h;
    h.writeFile("config/shardfall/settings.txt", bytes);
    h.g().media.mixer().setVolume(0.3f);
    useFile(h);
    SCOPED_TRACE(bytes.substr(0, 40));
    EXPECT_TRUE(h.g().notificationWindow->visible);
    EXPECT_EQ(h.g().notificationWindow->title, "Settings damaged:");
    EXPECT_FALSE(h.exists("config/shardfall/settings.txt"));
    EXPECT_EQ(h.readFile("config/shardfall/settings.txt.bad"), bytes);
    const TSettings& s = *h.g().settings;
    EXPECT_TRUE(s.sound);
    EXPECT_EQ(s.volume, 100);
    EXPECT_EQ(h.g().media.mixer().volume(), 1.0f);
    bool logged = false;
    for (const std::string& line : h.log()) logged |= line.rfind("settings file " + settingsFile(h) + " is damaged (", 0) == 0;
    EXPECT_TRUE(logged);
  }
}

TEST(SettingsFile, NoFileGivesTheDefaultsQuietly) {
  Harness h;
  useFile(h);
  EXPECT_FALSE(h.g().notificationWindow->visible);
  EXPECT_FALSE(h.exists("config"));
  EXPECT_EQ(h.g().settings->path, settingsFile(h));
}

// The file's choices are put to work at start-up.
TEST(SettingsFile, StartUpAppliesTheFile) {
  Harness h;
  h.writeFile("config/shardfall/settings.txt",
              "sound_volume = 40\nserver = 10.1.2.3:2500\nonline_highscores = on\nslow_motion_right_button = off\n"
              "fullscreen = on\nwindow_size = 1200x900\n");
  useFile(h);
  Game& g = h.g();
  EXPECT_FLOAT_EQ(g.media.mixer().volume(), 0.4f);
  EXPECT_EQ(g.serverClient->serverIp, parseDottedIp("10.1.2.3"));
  EXPECT_EQ(g.serverClient->serverPort, 2500);
  EXPECT_EQ(g.highscoresEnabled, 1);
  EXPECT_FALSE(g.slowMotionOnRightButton);
  EXPECT_EQ(g.media.windowMode(), (media::WindowMode{true, 1200, 900}));
}

// What the command line chose wins for its run, the screen says so, and
// the saved choice stays the player's for the runs after it.
TEST(OptionsScreen, TheCommandLineWinsAndTheScreenSaysSo) {
  const std::string file =
      "sound_volume = 40\nserver = 10.1.2.3:2500\nonline_highscores = off\nslow_motion_right_button = off\n";
  {
    Harness h;
    h.writeFile("config/shardfall/settings.txt", file);
    Options o;
    std::string error;
    ASSERT_TRUE(parseOptions({"--server", "127.0.0.7:3000", "--highscores"}, o, error)) << error;
    applyOptions(h.g(), o);
    useFile(h, o);
    Game& g = h.g();
    EXPECT_EQ(g.serverClient->serverIp, parseDottedIp("127.0.0.7"));
    EXPECT_EQ(g.serverClient->serverPort, 3000);
    EXPECT_EQ(g.highscoresEnabled, 1);
    EXPECT_FALSE(g.slowMotionOnRightButton);   // not fixed: the file's
    toOptions(h);
    EXPECT_TRUE(h.hasText("Set by --server for this run."));
    EXPECT_TRUE(h.hasText("Set by --highscores for this run."));
    EXPECT_TRUE(h.hasText("127.0.0.7:3000"));
    // The fixed switch takes no click; a free one still does, and the save
    // keeps the file's server and highscores.
    h.clickAt(L::switchX, L::highscoresY);
    h.step();
    EXPECT_EQ(g.highscoresEnabled, 1);
    EXPECT_FALSE(g.settings->highscores);
    h.clickAt(L::switchX, L::slowMotionY);
    h.step();
    EXPECT_TRUE(g.slowMotionOnRightButton);
    const std::string saved = h.readFile("config/shardfall/settings.txt");
    EXPECT_NE(saved.find("server = 10.1.2.3:2500\n"), std::string::npos);
    EXPECT_NE(saved.find("online_highscores = off\n"), std::string::npos);
    EXPECT_NE(saved.find("slow_motion_right_button = on\n"), std::string::npos);
  }
  {
    // A recorded game plays as it always did: no highscores, slow motion on.
    Harness h;
    h.writeFile("config/shardfall/settings.txt", "online_highscores = on\nslow_motion_right_button = off\n");
    Options o;
    o.record = (h.dir() / "a.rec").string();
    useFile(h, o);
    EXPECT_EQ(h.g().highscoresEnabled, 0);
    EXPECT_TRUE(h.g().slowMotionOnRightButton);
    toOptions(h);
    EXPECT_EQ(h.countLog("settings read from " + settingsFile(h)), 1);
    int notes = 0;
    for (const std::string& t : h.texts()) notes += t == "Set so while a game is recorded or replayed (--record).";
    EXPECT_EQ(notes, 2);
  }
}

// Each control changes its setting at once, in the game and in the file.
TEST(OptionsScreen, EachControlAppliesAndSaves) {
  Harness h;
  useFile(h);
  Game& g = h.g();
  toOptions(h);
  auto saved = [&] { return h.readFile("config/shardfall/settings.txt"); };

  // Sound off: silence, whatever the volume.
  h.clickAt(L::switchX, L::soundY);
  h.step();
  EXPECT_FALSE(g.settings->sound);
  EXPECT_EQ(g.media.mixer().volume(), 0.0f);
  EXPECT_NE(saved().find("sound = off\n"), std::string::npos);
  h.clickAt(L::switchX, L::soundY);
  h.step();
  EXPECT_EQ(g.media.mixer().volume(), 1.0f);

  // The volume slider, held and moved: heard as it moves, saved when let go.
  g.media.clearSoundRecord();
  g.pointer->x = L::sliderLeft + (L::sliderRight - L::sliderLeft) / 2;
  g.pointer->y = L::volumeY;
  h.mouseDown();
  h.step();
  EXPECT_EQ(g.settings->volume, 50);
  EXPECT_FLOAT_EQ(g.media.mixer().volume(), 0.5f);
  EXPECT_NE(saved().find("sound_volume = 100\n"), std::string::npos);   // still held
  for (float x : {500.0f, 450.0f, 400.0f}) {   // past the left end: nothing left
    g.pointer->x = x;
    h.step(10);
  }
  EXPECT_EQ(g.settings->volume, 0);
  g.pointer->x = L::sliderLeft + (L::sliderRight - L::sliderLeft) * 0.25f;
  h.step();
  h.mouseUp();
  h.step();
  EXPECT_EQ(g.settings->volume, 25);
  EXPECT_FLOAT_EQ(g.media.mixer().volume(), 0.25f);
  EXPECT_NE(saved().find("sound_volume = 25\n"), std::string::npos);
  int pops = 0;
  for (const auto& e : g.media.soundRecord()) pops += e.kind == media::Media::SoundEvent::Play;
  EXPECT_GE(pops, 2);
  EXPECT_TRUE(h.hasText("25 %"));

  // The server: checked as typed, taken with Enter.
  h.clickAt(L::serverLeft + 20, L::serverY);
  h.step();
  for (int i = 0; i < 20; ++i) h.typeText("\b");
  h.typeText("10.1.2.3:99999");
  h.step();
  EXPECT_TRUE(h.hasText("'10.1.2.3:99999' has no port from 1 to 65535 after the ':'"));
  h.typeText("\r");
  EXPECT_EQ(g.settings->server, "127.0.0.1:2001");
  h.typeText("\b\b\b\b\b2500");
  h.step();
  EXPECT_TRUE(h.hasText("Press Enter to use this server."));
  h.typeText("\r");
  h.step();
  EXPECT_EQ(g.serverClient->serverIp, parseDottedIp("10.1.2.3"));
  EXPECT_EQ(g.serverClient->serverPort, 2500);
  EXPECT_NE(saved().find("server = 10.1.2.3:2500\n"), std::string::npos);
  EXPECT_FALSE(h.hasText("Press Enter to use this server."));

  // Online highscores.
  h.clickAt(L::switchX, L::highscoresY);
  h.step();
  EXPECT_EQ(g.highscoresEnabled, 1);
  EXPECT_NE(saved().find("online_highscores = on\n"), std::string::npos);

  // Slow motion off: in play the right button does nothing.
  h.clickAt(L::switchX, L::slowMotionY);
  h.step();
  EXPECT_NE(saved().find("slow_motion_right_button = off\n"), std::string::npos);

  // Full screen, and the window's size round the sizes offered.
  h.clickAt(L::switchX, L::fullscreenY);
  h.step();
  EXPECT_TRUE(g.media.windowMode().fullscreen);
  EXPECT_NE(saved().find("fullscreen = on\n"), std::string::npos);
  h.clickAt(L::switchX, L::fullscreenY);
  h.step();
  for (const auto& [w, ht] : {std::pair{1200, 900}, std::pair{1600, 1200}, std::pair{800, 600}}) {
    h.clickAt(L::sizeX, L::windowSizeY);
    h.step(2);   // the frame of the click still shows the size before
    EXPECT_EQ(g.media.windowMode(), (media::WindowMode{false, w, ht}));
    EXPECT_TRUE(h.hasText(std::to_string(w) + " x " + std::to_string(ht)));
  }
  EXPECT_NE(saved().find("fullscreen = off\nwindow_size = 800x600\n"), std::string::npos);
  h.clickAt(L::backX, L::backY);
  h.step(2);
  EXPECT_EQ(h.state(), "menu");
  g.highscoresEnabled = 0;   // no server here
  startGame(g);
  ASSERT_TRUE(h.stepUntil("started"));
  h.mouseDown(2);
  h.step(40);
  EXPECT_EQ(g.timeScale, 1.0f);
  h.mouseUp(2);

  // A later start finds every choice.
  Harness again;
  again.writeFile("config/shardfall/settings.txt", saved());
  useFile(again);
  EXPECT_EQ(formatSettings(*again.g().settings), saved());
}

// Full screen switched with F11 in the middle of anything is the player's
// choice for the next start as well.
TEST(OptionsScreen, TheWindowKeysChoiceIsSaved) {
  Harness h;
  useFile(h);
  enterMenu(h.g());
  media::InputEvent f11{media::InputEvent::KeyDown};
  f11.code = 122;
  h.backend().queueEvent(f11);
  h.step(2);
  EXPECT_TRUE(h.g().settings->fullscreen);
  EXPECT_NE(h.readFile("config/shardfall/settings.txt").find("fullscreen = on\n"), std::string::npos);
}

// A typed address that is not taken is left behind by Back; a good one is
// taken on the way out.
TEST(OptionsScreen, BackTakesAGoodTypedServerOnly) {
  for (auto [typed, want] : {std::pair{"10.9.9.9", "10.9.9.9"}, {"10.9.9.", "127.0.0.1:2001"}}) {
    Harness h;
    useFile(h);
    toOptions(h);
    h.clickAt(L::serverLeft + 20, L::serverY);
    h.step();
    for (int i = 0; i < 20; ++i) h.typeText("\b");
    h.typeText(typed);
    h.clickAt(L::backX, L::backY);
    h.step(2);
    EXPECT_EQ(h.state(), "menu") << typed;
    EXPECT_EQ(h.g().settings->server, want) << typed;
  }
}

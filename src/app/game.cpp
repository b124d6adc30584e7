// Game: construction of the process-wide objects, start-up and the frame loop.
#include "core/game.h"

#include "app/frame_timer.h"
#include "app/game_flow.h"
#include "app/race.h"
#include "app/replay.h"
#include "app/state_manager.h"
#include "core/score_record.h"
#include "editor/controls.h"
#include "game/gameplay.h"
#include "level/editor_state.h"
#include "level/story.h"
#include "media/embedded.h"
#include "menu/highscores_menu.h"
#include "menu/main_menu.h"
#include "menu/options_menu.h"
#include "menu/settings.h"
#include "menu/profiles.h"
#include "online/highscores.h"
#include "online/login_box.h"
#include "online/server_client.h"
#include "online/session.h"
#include "ui/hud.h"
#include "ui/pointer.h"
#include "ui/widgets.h"

Game::Game(media::Media& m)
    : media(m), editor(std::make_unique<EditorState>()), story(std::make_unique<TStory>()) {}

Game::~Game() = default;

bool Game::startUp() {
  // Each frame takes its input once, at its top (appSuspended): a key that
  // arrives while a frame runs belongs to the next frame as a whole, so the
  // frame's closing flush cannot swallow it after its Escape test.
  media.setInputPerFrame(true);
  media::registerEmbeddedFiles(media);
  media.setWindowTitle(std::string("Shardfall ") + gameVersion);
  int depth = screenDepth;
  if (depth > 0) depth = 32;
  if (!media.openGraphics(screenWidth, screenHeight, depth, screenHertz, 0)) return false;
  media.setClearColor(100, 100, 100);
  media.setMaskColor(255, 255, 255);
  media.setAutoMidHandle(true);
  media.setAutoImageFlags(media::IMG_FILTERED);
  media.setBlend(media::BLEND_ALPHA);

  pointer = std::make_unique<TPointer>(*this);
  stateManager = std::make_unique<TStateManager>(*this);
  yesNoDialog = std::make_shared<TYesNoDialog>(*this);
  notificationWindow = std::make_unique<TNotificationWindow>(*this);
  profileBox = std::make_unique<TProfileBox>(*this);
  currentProfile = std::make_shared<TProfile>();
  serverClient = std::make_unique<TServerClient>(*this);
  session = std::make_unique<TSession>();
  mainMenu = std::make_unique<TMainMenu>(*this);
  settings = std::make_unique<TSettings>();
  fontSet = std::make_unique<TFontSet>(*this);
  screenFade = std::make_unique<TScreenFade>(*this);
  playerRecord = std::make_unique<TScoreRecord>(*this);
  // poweruplist, powerUpKinds and paddles are members and exist already.
  paddleLeftImage = media.loadImage("incbin::images\\paddle_left.png");
  paddleMiddleImage = media.loadImage("incbin::images\\paddle_middle.png");
  paddleRightImage = media.loadImage("incbin::images\\paddle_right.png");
  for (int i = 0; i < 17; ++i) {
    std::string number = std::to_string(i + 1);
    number.insert(0, 3 - number.size(), '0');
    debrisImages[i] = media.loadImage("incbin::images\\debris\\debris" + number + ".png");
  }
  sounds = std::make_unique<TSoundBank>(*this);
  static const char* const brickNames[6] = {"10x10", "20x20", "30x30", "40x40", "10x30", "30x10"};
  for (int i = 0; i < 6; ++i)
    brickImages[i] = media.loadImage(std::string("incbin::images\\bricks\\") + brickNames[i] + ".png");
  ballImage = media.loadImage("incbin::images\\ball.png");
  countdown = std::make_unique<TCountdown>(*this);
  topbarImage = media.loadImage("incbin::images\\topbar.png");
  TFrameTimer::start(*this);
  slowMotion = std::make_unique<TSlowMotion>(*this);
  topLayer = std::make_unique<TTopLayer>(*this);

  enterProfileSelect(*this);
  pointer->hidden = 0;
  pointer->resetPosition();
  // Start with the system cursor at the centre, so the first frame reads no
  // motion and the pointer does not jump from where the cursor happened to be.
  media.moveMouse(static_cast<int>(pointer->centreX), static_cast<int>(pointer->centreY));
  stateManager->running = 1;
  fontSet->setSize(14);
  return true;
}

bool Game::frame() {
  if (tape) tape->frameBegins(*this);
  // A window that loses focus or goes away pauses play, and this frame still
  // draws the paused field. Otherwise the game stands still until the window
  // is back: nothing moves and nothing is drawn, the short sleep keeps the
  // wait from spinning a core, and the time waited is nobody's time.
  if (media.appSuspended()) {
    if (mayPause(*this)) {
      pausePlay(*this, PauseCause::Focus);
    } else {
      const uint32_t from = media.millisecs();
      while (media.appSuspended()) media.delay(10);
      TFrameTimer::away(*this, media.millisecs() - from);
    }
  }
  keepWindowChoice(*this);
  media.clearScreen();
  TFrameTimer::tick(*this);
  pointer->update();
  slowMotion->update();
  // The notification window is modal: while it is open, a click belongs to
  // its OK button and not to whatever the screen below has under it (nor
  // does the wheel scroll anything there).
  bool modal = notificationWindow->visible != 0;
  int clicked = pointer->leftClicked, wheel = pointer->wheel;
  if (modal) pointer->leftClicked = pointer->wheel = 0;
  stateManager->dispatch();
  if (modal) {
    pointer->leftClicked = clicked;
    pointer->wheel = wheel;
  }
  topLayer->draw();
  serverClient->update();
  if (tape) tape->frameEnded(*this);
  media.flipScreen(-1);
  return stateManager->running != 0;
}

int Game::run() {
  while (stateManager->running) frame();
  return 0;
}


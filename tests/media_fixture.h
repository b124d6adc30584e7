// A Media over the headless backend, for tests of the media layer itself,
// and a temporary folder of a test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "media/headless.h"
#include "media/media.h"
#include "temp_dir.h"

class HeadlessMediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto b = std::make_unique<media::HeadlessBackend>();
    hb = b.get();
    m = std::make_unique<media::Media>(std::move(b));
    m->setEcho(false);
  }
  media::HeadlessBackend* hb = nullptr;
  std::unique_ptr<media::Media> m;
};

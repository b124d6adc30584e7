// A Media over the headless backend, for tests of the media layer itself.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "media/headless.h"
#include "media/media.h"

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

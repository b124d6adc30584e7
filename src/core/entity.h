// Common base of the on-screen game objects: a position in screen pixels,
// y downwards.
#pragma once

class TEntity {
 public:
  virtual ~TEntity() = default;
  float x = 0;
  float y = 0;
};

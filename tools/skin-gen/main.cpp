// skin-gen: writes the control strip's skin (images and replayer_config.ini).
// It only draws into images, so it needs no screen and no application object.
//
//   skin-gen player/Skin
#include <cstdio>
#include <cstring>

#include "tools/skin-gen/skin_gen.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(stderr, "usage: skin-gen FOLDER\n  writes the control strip's skin files into FOLDER\n");
    return 2;
  }
  return skingen::WriteStripSkin(argv[1]) ? 0 : 1;
}

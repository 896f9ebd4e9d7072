// recfs/src/adapt/fs_find_data.cpp
#include "recfs/src/adapt/fs_find_data.h"

#include <cstring>

void fs_find_data_set_name(FsFindData* entry, const char* text) {
  size_t n = std::strlen(text);
  if (n > kFsFindNameSize - 1) n = kFsFindNameSize - 1;
  std::memmove(entry->name, text, n);  // text may be the name itself
  entry->name[n] = '\0';
}

#include "collector/core/memory_release.h"

#include <malloc.h>

void GiveMemoryBack() {
    ::malloc_trim(0);
}

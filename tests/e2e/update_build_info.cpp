// Build information of the self-update test programs: a throwaway key made at build time.
#include "key.h"

#include "app/build_info.cpp"

#include "term/caller_profile.h"

CallerProfile caller_profile;

#include "tests/mainwnd/mainfixture.h"

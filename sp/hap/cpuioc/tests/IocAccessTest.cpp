#include "IocFixture.h"

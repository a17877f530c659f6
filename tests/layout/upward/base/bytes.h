// SPDX-License-Identifier: Apache-2.0
// Fixture of the include check: the base layer may include only itself.
#pragma once

#include <cstdint>

#include "base/other.h"
#include "platform/platform.h"

// SPDX-License-Identifier: Apache-2.0
int stamped = 0;

// search/answer_time.h
#pragma once

#include <cstdint>

#include "text/response_buffer.h"

// Appends "HH:MM" of `minutes` between `prefix` and `suffix`: hours of 24 and more are written as
// they are, never as a day.
void AppendTime(CResponseBuffer& answer, const char* prefix, int32_t minutes, const char* suffix);

#pragma once
// Request id -> cancel token of the running transcription requests.
#include "core/cancel.h"

namespace velto::speech {

struct TranscribeCancelState : core::CancelRegistry {};

}  // namespace velto::speech

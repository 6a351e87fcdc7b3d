#pragma once
// Request id -> cancel token of the running transcription requests.
#include "core/cancel.h"

namespace velto::transcribe {

struct TranscribeCancelState : core::CancelRegistry {};

}  // namespace velto::transcribe

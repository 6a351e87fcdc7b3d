#pragma once
// The {code, message} rejection of the commands that report a ProjectError.
#include "ipc/reply.h"
#include "projects/project_error.h"

namespace velto::ipc {

inline CommandErrorDto project_error_to_dto(const projects::ProjectError& e) {
  return CommandErrorDto{std::string(e.code()), e.message()};
}

}  // namespace velto::ipc

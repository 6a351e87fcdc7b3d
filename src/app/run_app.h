#pragma once
// The application's run: configuration, application, start-up hook and the
// window or served transport, then the exit (or restart) steps.
namespace velto::app {

// Returns only on a usage error; otherwise ends (or re-executes) the process.
int run_app(int argc, char** argv);

}  // namespace velto::app

// naxconv --help: the options in groups, each with a short label for its
// value, the accepted formats and examples.
#pragma once

namespace CLI {
class App;
}

namespace nax {

// Arranges the help text of the options already added to the app.
void ArrangeHelp(CLI::App& app);

} // namespace nax

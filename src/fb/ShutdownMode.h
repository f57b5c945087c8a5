#pragma once

namespace fb {

// A database's shutdown mode, as the header page, MON$DATABASE.MON$SHUTDOWN_MODE and the
// services' shutdown and online requests number it; Normal is online.
enum class ShutdownMode { Normal = 0, Multi = 1, Single = 2, Full = 3 };

} // namespace fb

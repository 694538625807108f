# Registered in GoogleTest's place when it was not found: passing with no tests would hide the gap.
message(FATAL_ERROR "GoogleTest was not found when this build was configured, so no test was "
  "built.\nInstall it (Debian: libgtest-dev), then configure again:\n"
  "  cmake -S . -B build && cmake --build build -j \"$(nproc)\" && "
  "ctest --test-dir build --output-on-failure -j \"$(nproc)\"")

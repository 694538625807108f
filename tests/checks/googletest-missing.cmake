message(FATAL_ERROR "GoogleTest was not found when this build was configured, so no test was built.\n"
  "Install it (apt-get install libgtest-dev), then configure again:\n"
  "  cmake -S . -B build && cmake --build build && ctest --test-dir build --output-on-failure")

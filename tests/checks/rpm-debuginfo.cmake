# The debug information as a distribution collects it. Debian's rpm defines neither the CMake
# macros nor the hook that runs find-debuginfo after %install, both of which Fedora's build has, so
# this check loads macros of its own that do the same: rpmbuild -ta on the source release then
# builds and installs through the spec's %cmake, %cmake_build and %cmake_install, and
# find-debuginfo splits the debug information off and collects the sources it names. The suite is
# left out (--without check): rpm_dynamic builds and runs it from the same spec, and what this
# collects does not depend on it. It must
# collect main.cpp, the debugsource RPM must hold it as the release has it, and the debug
# information must name it where that RPM puts it, for a debugger to find.
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)

set(top ${GRADE_CHECK_DIR})
fresh_directory(${top})
set(build_dir redhat-linux-build)
# Fedora's CMake macros leave the build type to the project and give Release no flags but -DNDEBUG;
# its %install begins by declaring the debuginfo and debugsource packages, whose files
# find-debuginfo lists. --noclean keeps the build directory, and in it the lists it wrote.
file(WRITE ${top}/fedora-like.macros "\
%_enable_debug_packages 1
%_debugsource_packages 1
%__find_debuginfo ${TOOL_find-debuginfo}
%install %{?_enable_debug_packages:%{?buildsubdir:%{debug_package}}}\\
%%install\\
%{nil}
%cmake %{set_build_flags}\\
cmake -S . -B ${build_dir} -DCMAKE_C_FLAGS_RELEASE:STRING=-DNDEBUG \
-DCMAKE_CXX_FLAGS_RELEASE:STRING=-DNDEBUG -DCMAKE_INSTALL_PREFIX:PATH=%{_prefix} \
-DCMAKE_VERBOSE_MAKEFILE:BOOL=ON
%cmake_build cmake --build ${build_dir} %{?_smp_mflags} --verbose
%cmake_install DESTDIR=%{buildroot} cmake --install ${build_dir}
")
run_shown(${TOOL_rpmbuild} --nodeps --noclean --load=${top}/fedora-like.macros
  --define "_topdir ${top}" --without check
  -ta ${GRADE_DIST_TARBALL})

set(unpacked ${top}/BUILD/${GRADE_DIST_NAME})
set(debug_sources /usr/src/debug/${GRADE_DIST_NAME}-1.x86_64)
if(NOT IS_DIRECTORY ${unpacked}/${build_dir})
  message(FATAL_ERROR "the spec did not build in ${build_dir}, as the loaded %cmake asks")
endif()

# The sources the debug information names, NUL-separated, relative to the build's top directory;
# debugsourcefiles.list is what the debugsource RPM holds, the directory they are copied into.
file(STRINGS ${unpacked}/debugsources.list named)
message(STATUS "find-debuginfo's debugsources.list: ${named}")
list(FIND named main.cpp found)
if(found EQUAL -1)
  message(SEND_ERROR "find-debuginfo collected no main.cpp; the debug information names: ${named}")
endif()
file(STRINGS ${unpacked}/debugsourcefiles.list collected)
message(STATUS "find-debuginfo's debugsourcefiles.list: ${collected}")
expect_equal("debugsourcefiles.list" "${collected}" "${debug_sources}")

file(GLOB debugsource ${top}/RPMS/*/grade-debugsource-*.rpm)
file(GLOB debuginfo ${top}/RPMS/*/grade-debuginfo-*.rpm)
if(NOT debugsource OR NOT debuginfo)
  message(FATAL_ERROR "rpmbuild made no debugsource or no debuginfo RPM: "
    "${debugsource} ${debuginfo}")
endif()
file(MAKE_DIRECTORY ${top}/payload)
foreach(rpm IN LISTS debugsource debuginfo)
  run(${TOOL_rpm2archive} ${rpm})
  run(tar --extract --gzip --file=${rpm}.tgz --directory=${top}/payload)
endforeach()
set(packaged_source ${top}/payload${debug_sources}/main.cpp)
if(NOT EXISTS ${packaged_source})
  message(FATAL_ERROR "the debugsource RPM holds no ${debug_sources}/main.cpp")
endif()
file(SHA256 ${packaged_source} packaged_sum)
file(SHA256 ${unpacked}/main.cpp release_sum)
expect_equal("the sha256 of the debugsource RPM's main.cpp" ${packaged_sum} ${release_sum})

file(GLOB_RECURSE debug_files ${top}/payload/usr/lib/debug/usr/bin/grade*.debug)
if(NOT debug_files)
  message(FATAL_ERROR "the debuginfo RPM holds no debug file for grade")
endif()
run(${TOOL_readelf} --debug-dump=info ${debug_files})
if(NOT run_output MATCHES "DW_AT_name[^\n]*: ([^\n]*main\\.cpp)\n")
  message(FATAL_ERROR "grade's debug information names no main.cpp")
endif()
set(name ${CMAKE_MATCH_1})
string(REGEX MATCH "DW_AT_comp_dir[^\n]*: ([^\n]*)\n" comp_dir "${run_output}")
set(comp_dir ${CMAKE_MATCH_1})
message(STATUS "grade's debug information names ${name}, compiled in ${comp_dir}")
if(NOT IS_ABSOLUTE "${name}")
  set(name ${comp_dir}/${name})
endif()
get_filename_component(name ${name} ABSOLUTE)
expect_equal("the source grade's debug information names" "${name}" "${debug_sources}/main.cpp")

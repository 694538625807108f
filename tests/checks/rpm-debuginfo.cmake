# The debug information and the tests as Fedora's build makes and runs them. Debian's rpm defines
# neither the CMake macros nor the hook that runs find-debuginfo after %install, both of which
# Fedora's build has, so this check loads them as Fedora declares them: rpmbuild -ta on the source
# release then builds, installs and tests through the spec's %cmake, %cmake_build, %cmake_install
# and %ctest, and find-debuginfo splits the debug information off and collects the sources it
# names. Fedora's %ctest takes options (its "(:-:)"), and rejects any short one it is given: the
# spec's %check must get past it, and its tests pass. It must collect main.cpp, the debugsource RPM
# must hold it as the release has it, and the debug information must name it where that RPM puts
# it, for a debugger to find.
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)

set(top ${GRADE_CHECK_DIR})
fresh_directory(${top})
set(build_dir redhat-linux-build)
# Fedora's CMake macros, as its cmake-rpm-macros package declares them, with the build directory
# and source directory its redhat-rpm-config gives them (out of the source, as Fedora builds since
# it left in-source builds behind). Its %install begins by declaring the debuginfo and debugsource
# packages, whose files find-debuginfo lists. --noclean keeps the build directory, and in it the
# lists it wrote.
set(fedora_macros [==[
%_enable_debug_packages 1
%_debugsource_packages 1
%__find_debuginfo @FIND_DEBUGINFO@
%install %{?_enable_debug_packages:%{?buildsubdir:%{debug_package}}}\
%%install\
%{nil}
%_vpath_srcdir .
%_vpath_builddir @BUILD_DIR@
%_cmake_lib_suffix64 -DLIB_SUFFIX=64
%_cmake_shared_libs -DBUILD_SHARED_LIBS:BOOL=ON
%_cmake_skip_rpath -DCMAKE_SKIP_RPATH:BOOL=ON
%__cmake @CMAKE@
%__ctest @CTEST@
%__cmake_builddir %{!?__cmake_in_source_build:%{_vpath_builddir}}%{?__cmake_in_source_build:.}
%cmake \
%if 0%{?set_build_flags:1} \
  %set_build_flags \
%else \
  CFLAGS="${CFLAGS:-%optflags}" ; export CFLAGS ; \
  CXXFLAGS="${CXXFLAGS:-%optflags}" ; export CXXFLAGS ; \
  FFLAGS="${FFLAGS:-%optflags%{?_fmoddir: -I%_fmoddir}}" ; export FFLAGS ; \
  FCFLAGS="${FCFLAGS:-%optflags%{?_fmoddir: -I%_fmoddir}}" ; export FCFLAGS ; \
  %{?__global_ldflags:LDFLAGS="${LDFLAGS:-%__global_ldflags}" ; export LDFLAGS ;} \
%endif \
  %__cmake \\\
        %{!?__cmake_in_source_build:-S "%{_vpath_srcdir}"} \\\
        %{!?__cmake_in_source_build:-B "%{__cmake_builddir}"} \\\
        -DCMAKE_C_FLAGS_RELEASE:STRING="-DNDEBUG" \\\
        -DCMAKE_CXX_FLAGS_RELEASE:STRING="-DNDEBUG" \\\
        -DCMAKE_Fortran_FLAGS_RELEASE:STRING="-DNDEBUG" \\\
        -DCMAKE_VERBOSE_MAKEFILE:BOOL=ON \\\
        -DCMAKE_INSTALL_PREFIX:PATH=%{_prefix} \\\
        -DCMAKE_INSTALL_LIBDIR:PATH=lib \\\
        -DINCLUDE_INSTALL_DIR:PATH=%{_includedir} \\\
        -DLIB_INSTALL_DIR:PATH=%{_libdir} \\\
        -DSYSCONF_INSTALL_DIR:PATH=%{_sysconfdir} \\\
        -DSHARE_INSTALL_PREFIX:PATH=%{_datadir} \\\
%if "%{?_lib}" == "lib64" \
        %{?_cmake_lib_suffix64} \\\
%endif \
        %{?_cmake_shared_libs}

%cmake_build \
  %__cmake --build "%{__cmake_builddir}" %{?_smp_mflags} --verbose

%cmake_install \
  DESTDIR="%{buildroot}" %__cmake --install "%{__cmake_builddir}"

%ctest(:-:) \
  cd "%{__cmake_builddir}" \
  %__ctest --output-on-failure --force-new-ctest-process %{?_smp_mflags} %{**} \
  cd -
]==])
string(REPLACE "@FIND_DEBUGINFO@" "${TOOL_find-debuginfo}" fedora_macros "${fedora_macros}")
string(REPLACE "@BUILD_DIR@" "${build_dir}" fedora_macros "${fedora_macros}")
string(REPLACE "@CMAKE@" "${CMAKE_COMMAND}" fedora_macros "${fedora_macros}")
string(REPLACE "@CTEST@" "${CMAKE_CTEST_COMMAND}" fedora_macros "${fedora_macros}")
file(WRITE ${top}/fedora.macros "${fedora_macros}")
rpmbuild_sealed(${top} ${GRADE_DIST_TARBALL} --nodeps --noclean --load=${top}/fedora.macros)
if(NOT rpmbuild_output MATCHES "\n100% tests passed, 0 tests failed out of [1-9]")
  message(SEND_ERROR "the spec's %check, through Fedora's %ctest, ran no passing tests")
endif()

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

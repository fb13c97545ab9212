# What `cmake --install` lays down beside the programs (whose own install
# rules sit with their targets), and the packages CPack builds from it: a
# Debian package on Linux, a zip on Windows.

set(VANTELOS_MAINTAINER "The VANTELOS authors <vantelos@example.org>")
set(VANTELOS_SUMMARY "forwards illegal-logon notices on a Quorvane board")

set(CPACK_PACKAGE_NAME vantelos)
set(CPACK_PACKAGE_VENDOR "The VANTELOS authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${VANTELOS_SUMMARY})
set(CPACK_STRIP_FILES ON)

# A copy of the source file `source` with CR LF line ends, as `name` in the
# build tree's dist/, made again whenever the source changes; its path is
# left in `copy`. A batch file gets them wherever it is shipped, as cmd reads
# batch files best that way; the zip's text files get them for Notepad.
function(vantelos_crlf_copy source name copy)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
  file(READ ${PROJECT_SOURCE_DIR}/${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${PROJECT_BINARY_DIR}/dist/${name} "${text}")
  set(${copy} ${PROJECT_BINARY_DIR}/dist/${name} PARENT_SCOPE)
endfunction()

if(WIN32)
  # The readme is the sysop's own, not the developers' README.md.
  foreach(pair "packaging/windows/README.txt;README.txt" "LICENSE;LICENSE.txt"
               "packaging/examples/vantelos-nightly.bat;vantelos-nightly.bat")
    list(GET pair 0 source)
    list(GET pair 1 target)
    vantelos_crlf_copy(${source} ${target} copy)
    install(FILES ${copy} DESTINATION . COMPONENT runtime)
  endforeach()
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME vantelos-${PROJECT_VERSION}-win64)
  else()
    set(CPACK_PACKAGE_FILE_NAME vantelos-${PROJECT_VERSION}-win32)
  endif()
  include(CPack)
  return()
endif()

# A stripped program keeps the compilers' names in its .comment section,
# which Debian's own stripping removes as well; so is it here.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program vantelos vantelos-show)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()" COMPONENT runtime)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Man pages, and the documents the Debian package carries, are gzipped with -9n:
# best compression and no name or time stamp, so the bytes are reproducible.
find_program(VANTELOS_GZIP gzip REQUIRED)
function(vantelos_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${VANTELOS_GZIP} -9n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
endfunction()

set(man_pages)
foreach(page vantelos.1 vantelos-show.1)
  vantelos_gzip(${PROJECT_SOURCE_DIR}/man/${page} ${PROJECT_BINARY_DIR}/man/${page}.gz)
  list(APPEND man_pages ${PROJECT_BINARY_DIR}/man/${page}.gz)
endforeach()
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man ${PROJECT_BINARY_DIR}/deb-doc)
vantelos_gzip(${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/deb-doc/README.md.gz)
vantelos_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_BINARY_DIR}/deb-doc/changelog.gz)
vantelos_gzip(${PROJECT_SOURCE_DIR}/packaging/debian/changelog
  ${PROJECT_BINARY_DIR}/deb-doc/changelog.Debian.gz)
add_custom_target(vantelos-docs ALL DEPENDS ${man_pages} ${PROJECT_BINARY_DIR}/deb-doc/README.md.gz
  ${PROJECT_BINARY_DIR}/deb-doc/changelog.gz ${PROJECT_BINARY_DIR}/deb-doc/changelog.Debian.gz)

set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/vantelos)
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
# The nightly-job wrappers, for cron or a systemd timer and for the Task
# Scheduler, and the systemd units that run the first, as examples to copy;
# nothing is enabled. The batch file with CR LF, as in the zip.
vantelos_crlf_copy(packaging/examples/vantelos-nightly.bat vantelos-nightly.bat batch_copy)
install(FILES packaging/examples/vantelos-nightly.sh ${batch_copy}
  packaging/examples/vantelos-nightly@.service packaging/examples/vantelos-nightly@.timer
  DESTINATION ${doc_dir}/examples COMPONENT runtime)
# A plain install keeps the files as they are in the source tree; the Debian
# package carries them under the names and in the form Debian policy asks for
# (documents over 4 kB gzipped, the licence as the copyright file).
install(FILES README.md CHANGELOG.md LICENSE DESTINATION ${doc_dir} COMPONENT plain)
install(FILES packaging/debian/copyright ${PROJECT_BINARY_DIR}/deb-doc/README.md.gz
  ${PROJECT_BINARY_DIR}/deb-doc/changelog.gz ${PROJECT_BINARY_DIR}/deb-doc/changelog.Debian.gz
  DESTINATION ${doc_dir} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES packaging/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME vantelos
  COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_COMPONENTS_ALL runtime debian)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VANTELOS_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CMAKE_CROSSCOMPILING)
  # dpkg-shlibdeps knows only this machine's own libraries, not the cross
  # compiler's: the dependencies are written out. They are those that it finds
  # for the amd64 package, built from the same sources against the same glibc
  # and GCC (CI compares the two).
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  else()
    message(FATAL_ERROR "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11)")
endif()
# CPack puts the summary on the first line, this below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "vantelos passes each illegal-logon notice in a Quorvane board's short-message
file on to the user it names and sets that user's notice-waiting flag;
vantelos-show shows, without writing, what the next run will do.")
include(CPack)

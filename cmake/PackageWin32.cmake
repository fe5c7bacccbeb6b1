# Packages for 32-bit Windows, in the build folder:
#   package-zip        qvodgrab-<version>-win32.zip, portable: a folder
#                      qvodgrab-<version>-win32 with the programs, README.txt
#                      (data/win32/README.txt, the Windows user's read-me in
#                      Chinese and English) and LICENSE.txt
#   package-installer  qvodgrab-<version>-setup.exe, made by NSIS from
#                      data/win32/qvodgrab.nsi.in
# Both take the programs that this build makes: qvodgrab-cli.exe always,
# qvodgrab.exe when the window is built. The programs are stripped of their
# symbols and debugging information on the way in. Each target's
# QVOD_PACKAGE_FILE property is the path of the package that it makes.

find_program(QVOD_MAKENSIS makensis)
if(NOT QVOD_MAKENSIS)
  message(FATAL_ERROR "makensis (Debian package nsis) makes the installer; scripts/setup installs it")
endif()

set(QVOD_PACKAGE_NAME qvodgrab-${PROJECT_VERSION}-win32)
set(QVOD_PACKAGE_ROOT ${PROJECT_BINARY_DIR}/package-win32)
set(QVOD_PACKAGE_STAGE ${QVOD_PACKAGE_ROOT}/${QVOD_PACKAGE_NAME})
set(QVOD_PACKAGE_ZIP ${PROJECT_BINARY_DIR}/${QVOD_PACKAGE_NAME}.zip)
set(QVOD_PACKAGE_SETUP ${PROJECT_BINARY_DIR}/qvodgrab-${PROJECT_VERSION}-setup.exe)

set(QVOD_PACKAGE_PROGRAMS)
if(TARGET qvodgrab)
  list(APPEND QVOD_PACKAGE_PROGRAMS qvodgrab)
endif()
list(APPEND QVOD_PACKAGE_PROGRAMS qvodgrab-cli)

set(QVOD_PACKAGE_FILES)
foreach(program IN LISTS QVOD_PACKAGE_PROGRAMS)
  set(staged ${QVOD_PACKAGE_STAGE}/${program}.exe)
  add_custom_command(
    OUTPUT ${staged}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QVOD_PACKAGE_STAGE}
    COMMAND ${CMAKE_STRIP} --strip-all -o ${staged} $<TARGET_FILE:${program}>
    DEPENDS ${program}
    COMMENT "Staging ${program}.exe for the Windows packages"
    VERBATIM)
  list(APPEND QVOD_PACKAGE_FILES ${staged})
endforeach()

# The text files as Notepad reads them on every supported Windows: CR LF line
# ends and a byte order mark, which the Notepad of Windows 7 needs to take the
# text as UTF-8. Made at configure time (and again when the sources change).
file(MAKE_DIRECTORY ${QVOD_PACKAGE_STAGE})
foreach(pair "data/win32/README.txt;README.txt" "LICENSE;LICENSE.txt")
  list(GET pair 0 source)
  list(GET pair 1 name)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
  file(READ ${PROJECT_SOURCE_DIR}/${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  string(ASCII 239 187 191 bom)
  file(WRITE ${QVOD_PACKAGE_ROOT}/text/${name} "${bom}${text}")
  # Copied on only when changed, so that a configure alone remakes no package.
  file(COPY_FILE ${QVOD_PACKAGE_ROOT}/text/${name} ${QVOD_PACKAGE_STAGE}/${name} ONLY_IF_DIFFERENT)
  list(APPEND QVOD_PACKAGE_FILES ${QVOD_PACKAGE_STAGE}/${name})
endforeach()

set(QVOD_PACKAGE_ZIP_ENTRIES)
foreach(file IN LISTS QVOD_PACKAGE_FILES)
  get_filename_component(name ${file} NAME)
  list(APPEND QVOD_PACKAGE_ZIP_ENTRIES ${QVOD_PACKAGE_NAME}/${name})
endforeach()
add_custom_command(
  OUTPUT ${QVOD_PACKAGE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${QVOD_PACKAGE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${QVOD_PACKAGE_ZIP} --format=zip ${QVOD_PACKAGE_ZIP_ENTRIES}
  WORKING_DIRECTORY ${QVOD_PACKAGE_ROOT}
  DEPENDS ${QVOD_PACKAGE_FILES}
  COMMENT "Making ${QVOD_PACKAGE_NAME}.zip"
  VERBATIM)
add_custom_target(package-zip DEPENDS ${QVOD_PACKAGE_ZIP})
set_target_properties(package-zip PROPERTIES QVOD_PACKAGE_FILE ${QVOD_PACKAGE_ZIP})

# makensis wants four numbers for the version resource of the installer.
set(QVOD_NSIS_VERSION4 ${PROJECT_VERSION_MAJOR})
foreach(part MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    string(APPEND QVOD_NSIS_VERSION4 .0)
  else()
    string(APPEND QVOD_NSIS_VERSION4 .${PROJECT_VERSION_${part}})
  endif()
endforeach()
set(QVOD_NSIS_STAGE ${QVOD_PACKAGE_STAGE})
set(QVOD_NSIS_OUTFILE ${QVOD_PACKAGE_SETUP})
if(TARGET qvodgrab)
  set(QVOD_NSIS_HAS_WINDOW 1)
else()
  set(QVOD_NSIS_HAS_WINDOW 0)
endif()
# The programs' own icon (src/app/win32), for the installer and the uninstaller.
set(QVOD_NSIS_ICON ${QVOD_ICON})
set(QVOD_NSIS_SCRIPT ${QVOD_PACKAGE_ROOT}/qvodgrab.nsi)
configure_file(${PROJECT_SOURCE_DIR}/data/win32/qvodgrab.nsi.in ${QVOD_NSIS_SCRIPT} @ONLY)

# -INPUTCHARSET: the script is UTF-8 (the Chinese texts), whatever the locale.
add_custom_command(
  OUTPUT ${QVOD_PACKAGE_SETUP}
  COMMAND ${QVOD_MAKENSIS} -V2 -INPUTCHARSET UTF8 ${QVOD_NSIS_SCRIPT}
  DEPENDS ${QVOD_NSIS_SCRIPT} ${QVOD_PACKAGE_FILES} ${QVOD_NSIS_ICON}
  COMMENT "Making qvodgrab-${PROJECT_VERSION}-setup.exe"
  VERBATIM)
add_custom_target(package-installer DEPENDS ${QVOD_PACKAGE_SETUP})
add_dependencies(package-installer qvod_win32_icon)
set_target_properties(package-installer PROPERTIES QVOD_PACKAGE_FILE ${QVOD_PACKAGE_SETUP})

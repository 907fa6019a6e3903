# Windows resources of the executables: the icon, the version information and the application manifest
# (UTF-8 code page, per-monitor DPI awareness, Windows 10, common controls v6). Nothing on other systems.
#
#   include(${PROJECT_SOURCE_DIR}/cmake/WindowsResources.cmake)
#   zelvoran_windows_resources(<target> <description>)   icon, version information and manifest
#   zelvoran_windows_manifest(<target>)                   the manifest alone (test programs)
#
# A target takes one of the two, not both: each holds the manifest, and an executable has one.
# The icon is drawn at build time from packaging/zelvoran.svg (packaging/windows/make-icon, which needs
# rsvg-convert from librsvg2-bin and ImageMagick's convert).

set(ZELVORAN_WINDOWS_PACKAGING_DIR "${CMAKE_CURRENT_LIST_DIR}/../packaging/windows")
cmake_path(NORMAL_PATH ZELVORAN_WINDOWS_PACKAGING_DIR)
set(ZELVORAN_WINDOWS_ICON_SVG "${ZELVORAN_WINDOWS_PACKAGING_DIR}/../zelvoran.svg")
cmake_path(NORMAL_PATH ZELVORAN_WINDOWS_ICON_SVG)

if(WIN32)
  # In file scope: enable_language() may not be called from a function. The MinGW platform files enable
  # RC already; this keeps the module working wherever that is not so.
  enable_language(RC)
endif()

# The folder of the generated resource files, one per build tree.
function(_zelvoran_windows_resource_dir out_var)
  set(${out_var} "${CMAKE_BINARY_DIR}/zelvoran-windows-resources" PARENT_SCOPE)
endfunction()

# The .ico, drawn once per build tree by a custom target that every target with the icon depends on.
function(_zelvoran_windows_icon out_var)
  _zelvoran_windows_resource_dir(dir)
  set(ico "${dir}/zelvoran.ico")
  if(NOT TARGET zelvoran_windows_icon)
    # make-icon runs them from PATH; looked for here so that a missing one shows when configuring.
    find_program(ZELVORAN_RSVG_CONVERT rsvg-convert NO_CMAKE_FIND_ROOT_PATH)
    find_program(ZELVORAN_IMAGEMAGICK_CONVERT convert NO_CMAKE_FIND_ROOT_PATH)
    if(NOT ZELVORAN_RSVG_CONVERT OR NOT ZELVORAN_IMAGEMAGICK_CONVERT)
      message(FATAL_ERROR "The Windows icon needs rsvg-convert and convert: apt-get install librsvg2-bin imagemagick")
    endif()
    add_custom_command(OUTPUT "${ico}"
      COMMAND "${ZELVORAN_WINDOWS_PACKAGING_DIR}/make-icon" "${ZELVORAN_WINDOWS_ICON_SVG}" "${ico}"
      DEPENDS "${ZELVORAN_WINDOWS_ICON_SVG}" "${ZELVORAN_WINDOWS_PACKAGING_DIR}/make-icon"
      COMMENT "Drawing zelvoran.ico from zelvoran.svg"
      VERBATIM)
    add_custom_target(zelvoran_windows_icon DEPENDS "${ico}")
  endif()
  set(${out_var} "${ico}" PARENT_SCOPE)
endfunction()

# Adds a resource script to the target's sources; it is compiled again when one of depends changes.
function(_zelvoran_windows_add_rc target rc)
  target_sources(${target} PRIVATE "${rc}")
  set_property(SOURCE "${rc}" TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS ${ARGN})
endfunction()

function(zelvoran_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  _zelvoran_windows_icon(ico)
  add_dependencies(${target} zelvoran_windows_icon)

  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  # Variables of resources.rc.in. VERSIONINFO wants four numbers; the version's missing ones are 0.
  set(ZELVORAN_RC_NAME "${name}")
  set(ZELVORAN_RC_FILENAME "${name}.exe")
  set(ZELVORAN_RC_ICON "${ico}")
  set(ZELVORAN_RC_MANIFEST "${ZELVORAN_WINDOWS_PACKAGING_DIR}/zelvoran.manifest")
  # A quote inside a resource string is written twice.
  string(REPLACE "\"" "\"\"" ZELVORAN_RC_DESCRIPTION "${description}")
  set(numbers)
  foreach(part MAJOR MINOR PATCH TWEAK)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
      list(APPEND numbers 0)
    else()
      list(APPEND numbers "${PROJECT_VERSION_${part}}")
    endif()
  endforeach()
  list(JOIN numbers "," ZELVORAN_RC_VERSION_NUMBERS)

  _zelvoran_windows_resource_dir(dir)
  set(rc "${dir}/${target}.rc")
  configure_file("${ZELVORAN_WINDOWS_PACKAGING_DIR}/resources.rc.in" "${rc}" @ONLY)
  _zelvoran_windows_add_rc(${target} "${rc}" "${ico}" "${ZELVORAN_RC_MANIFEST}")
endfunction()

function(zelvoran_windows_manifest target)
  if(NOT WIN32)
    return()
  endif()
  _zelvoran_windows_resource_dir(dir)
  set(manifest "${ZELVORAN_WINDOWS_PACKAGING_DIR}/zelvoran.manifest")
  set(rc "${dir}/manifest.rc")
  # CREATEPROCESS_MANIFEST_RESOURCE_ID (1) of type RT_MANIFEST (24); one script serves every target.
  file(CONFIGURE OUTPUT "${rc}" CONTENT "1 24 \"@manifest@\"\n" @ONLY)
  _zelvoran_windows_add_rc(${target} "${rc}" "${manifest}")
endfunction()

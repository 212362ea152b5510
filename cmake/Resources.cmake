# Windows resources for ELF modules.
#
# zt_add_resources(target file.rc [DEPENDS files...] [INCLUDE_DIRS dirs...])
#
# Compiles the .rc file (UTF-8, code page 65001) with the mingw windres and the host C preprocessor
# into a .res file, and after every link of the target stores all of the target's .res files, one
# after the other, in the non-loaded ELF section ".winres" of its output file. The layer reads that
# section from the file without running the module's code. An .rc file that does not compile fails
# the build with windres' message, which names the file and the line.
#
# DEPENDS lists files the .rc names that the preprocessor does not see (icons, bitmaps,
# manifests); headers it #includes are tracked automatically. The .rc file's folder, the current
# binary folder (for generated files) and platform/include (for winresrc.h) are on the include path.

find_program(ZT_WINDRES x86_64-w64-mingw32-windres REQUIRED)
find_program(ZT_OBJCOPY NAMES objcopy REQUIRED)
get_filename_component(ZT_RESOURCE_HEADERS ${CMAKE_CURRENT_LIST_DIR}/../platform/include ABSOLUTE)

function(zt_add_resources target rc)
  cmake_parse_arguments(ARG "" "" "DEPENDS;INCLUDE_DIRS" ${ARGN})
  get_filename_component(rc_path ${rc} ABSOLUTE)
  get_filename_component(rc_dir ${rc_path} DIRECTORY)
  get_filename_component(rc_name ${rc_path} NAME_WE)
  if(NOT EXISTS ${rc_path})
    message(FATAL_ERROR "zt_add_resources(${target}): ${rc_path} does not exist")
  endif()

  set(res_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}.res.d)
  set(res ${res_dir}/${rc_name}.res)
  set(include_args -I ${rc_dir} -I ${CMAKE_CURRENT_BINARY_DIR} -I ${ZT_RESOURCE_HEADERS})
  foreach(dir ${ARG_INCLUDE_DIRS})
    get_filename_component(dir ${dir} ABSOLUTE)
    list(APPEND include_args -I ${dir})
  endforeach()

  file(MAKE_DIRECTORY ${res_dir})
  add_custom_command(
    OUTPUT ${res}
    COMMAND ${ZT_WINDRES} -c 65001 --preprocessor=cpp
            --preprocessor-arg=-MD --preprocessor-arg=-MF --preprocessor-arg=${res}.dep
            --preprocessor-arg=-MT --preprocessor-arg=${res}
            ${include_args} -i ${rc_path} -O res -o ${res}
    DEPENDS ${rc_path} ${ARG_DEPENDS}
    DEPFILE ${res}.dep
    WORKING_DIRECTORY ${rc_dir}
    COMMENT "Compiling resources ${rc_path}"
    VERBATIM)
  add_custom_target(${target}_${rc_name}_res DEPENDS ${res})
  add_dependencies(${target} ${target}_${rc_name}_res)

  get_target_property(known ${target} ZT_RESOURCE_FILES)
  set_property(TARGET ${target} APPEND PROPERTY ZT_RESOURCE_FILES ${res})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${res})
  if(NOT known)
    # One section per module: the .res files of the target are concatenated (a .res file is a
    # plain sequence of entries) and added after the link, which always writes a fresh file.
    set(all ${res_dir}/all.res)
    add_custom_command(
      TARGET ${target} POST_BUILD
      COMMAND cat $<TARGET_PROPERTY:${target},ZT_RESOURCE_FILES> > ${all}
      COMMAND ${ZT_OBJCOPY} --add-section .winres=${all} --set-section-flags .winres=noload,readonly
              $<TARGET_FILE:${target}>
      COMMAND_EXPAND_LISTS)
  endif()
endfunction()

# zt_add_icon(out_var source.txt [BITMAP] [OUTPUT_DIR dir]): an .ico file (with BITMAP a .bmp
# file of the picture's one image) made at build time from a text picture by the layer's icon
# generator (platform/resources/icongen), in OUTPUT_DIR (default: the current binary folder);
# out_var receives its path, for DEPENDS.
function(zt_add_icon out_var source)
  cmake_parse_arguments(ARG "BITMAP" "OUTPUT_DIR" "" ${ARGN})
  get_filename_component(src ${source} ABSOLUTE)
  get_filename_component(stem ${source} NAME_WE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  if(ARG_OUTPUT_DIR)
    set(dir ${ARG_OUTPUT_DIR})
    file(MAKE_DIRECTORY ${dir})
  endif()
  set(ext ico)
  if(ARG_BITMAP)
    set(ext bmp)
  endif()
  set(ico ${dir}/${stem}.${ext})
  add_custom_command(
    OUTPUT ${ico}
    COMMAND zt_icongen ${src} ${ico}
    DEPENDS ${src} zt_icongen
    COMMENT "Making image ${ico}"
    VERBATIM)
  set(${out_var} ${ico} PARENT_SCOPE)
endfunction()

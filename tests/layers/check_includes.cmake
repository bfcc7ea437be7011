# Refuses an #include of a higher layer from a lower one, naming the file, the line and the include.
# The link already refuses a call upwards; this catches what the link cannot see (a header-only
# use of a type or inline function).
#
# Layers, lowest first; a folder may include its own layer and those before it:
#   platform, shared, app/storage, app/agent, app/stats, app/engine, app/enforcement,
#   app/browsers, app/ui, app/shell
# relay and safari-extension stand on platform and shared alone, and nothing else includes them.
# Only platform/linux includes platform/linux; only platform/fake and tests include platform/fake.
#
# Usage: cmake -DSOURCE_DIR=<tree> -P check_includes.cmake

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(layers platform shared app/storage app/agent app/stats app/engine app/enforcement app/browsers app/ui app/shell)

# The layer an include path or a file path belongs to; empty when it belongs to none.
function(layer_of path out)
  set(found "")
  foreach(layer IN LISTS layers ITEMS relay safari-extension)
    if(path MATCHES "^${layer}/")
      set(found ${layer})
      break()
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Whether a file of `from` may include a header of `to`.
function(may_include from to out)
  set(allowed FALSE)
  if(from STREQUAL to)
    set(allowed TRUE)
  elseif(to STREQUAL "relay" OR to STREQUAL "safari-extension")
    set(allowed FALSE)
  elseif(from STREQUAL "relay" OR from STREQUAL "safari-extension")
    if(to STREQUAL "platform" OR to STREQUAL "shared")
      set(allowed TRUE)
    endif()
  else()
    list(FIND layers ${from} fromRank)
    list(FIND layers ${to} toRank)
    if(toRank LESS_EQUAL fromRank)
      set(allowed TRUE)
    endif()
  endif()
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

set(refusals "")
foreach(layer IN LISTS layers ITEMS relay safari-extension)
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${SOURCE_DIR}/${file}" lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
        continue()
      endif()
      set(included "${CMAKE_MATCH_1}")
      layer_of("${included}" to)
      if(NOT to)
        continue()
      endif()
      may_include(${layer} ${to} allowed)
      if(included MATCHES "^platform/linux/" AND NOT file MATCHES "^platform/linux/")
        set(allowed FALSE)
      endif()
      if(included MATCHES "^platform/fake/" AND NOT file MATCHES "^platform/fake/")
        set(allowed FALSE)
      endif()
      if(NOT allowed)
        string(APPEND refusals "${file}:${number}: includes \"${included}\": ${layer} may not include ${to}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(refusals)
  message(NOTICE "A lower layer includes a higher one:\n${refusals}")
  message(FATAL_ERROR "Includes must point to the same layer or one below it.")
endif()
message(STATUS "Every include points to the same layer or one below it.")

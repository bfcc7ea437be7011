# Writes shared/settings.h and shared/settings.cpp into OUT as they stand in SOURCE_DIR, with one
# member left out of its table: CASE "dropped" drops a line of the block table, "duplicate" names
# one member twice in its place, any other case adds a member to RECORD that no table names; "none"
# changes nothing.
# Usage: cmake -DSOURCE_DIR=<dir> -DOUT=<dir> -DCASE=<case> [-DRECORD=<record>] -P member_left_out.cmake

file(READ "${SOURCE_DIR}/shared/settings.h" header)
file(READ "${SOURCE_DIR}/shared/settings.cpp" source)

# Replaces `from` in the text named `text`; a text no longer there would quietly test nothing.
function(replace text from to)
  string(FIND "${${text}}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "Case ${CASE}: \"${from}\" is no longer in shared/settings.*")
  endif()
  string(REPLACE "${from}" "${to}" changed "${${text}}")
  set(${text} "${changed}" PARENT_SCOPE)
endfunction()

if(CASE STREQUAL "dropped")
  replace(source "    STILLMOOR_FIELD(\"customUsers\", customUsers, accounts, entrySet, \"\"),\n" "")
elseif(CASE STREQUAL "duplicate")
  replace(source "STILLMOOR_FIELD(\"exceptions\", exceptions," "STILLMOOR_FIELD(\"exceptions\", web,")
elseif(NOT CASE STREQUAL "none")
  set(comparison "    bool operator==(const ${RECORD}&) const = default;")
  replace(header "${comparison}" "    std::string leftOut;\n${comparison}")
endif()

file(WRITE "${OUT}/shared/settings.h" "${header}")
file(WRITE "${OUT}/shared/settings.cpp" "${source}")

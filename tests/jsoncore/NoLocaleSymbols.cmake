# Fails when the model library links anything that reads the process locale: results must be
# the same whatever LC_ALL says (strtod under a decimal-comma locale reads "1.5" as 1).
execute_process(COMMAND nm -u -C "${LIBRARY}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
set(forbidden
  "setlocale" "localeconv" "nl_langinfo" "newlocale" "uselocale" "std::locale"
  "strtod" "strtof" "strtold" "atof" "scanf" "printf" "strcoll" "strxfrm"
  "isalpha" "isdigit" "isspace" "isxdigit" "tolower" "toupper" "iswspace" "towlower"
  "uloc_getDefault" "Locale::getDefault")
foreach(name IN LISTS forbidden)
  string(REGEX MATCHALL "[^\n]*${name}[^\n]*" hits "${symbols}")
  if(hits)
    message(FATAL_ERROR "jsoncore uses a locale-dependent function: ${hits}")
  endif()
endforeach()

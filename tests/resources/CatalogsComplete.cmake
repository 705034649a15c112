# cmake -DMSGCMP=<msgcmp> -DPAIRS=<catalog.po>=<template.pot>;... -P CatalogsComplete.cmake
# Fails unless every message of each template has a translation, neither
# empty nor fuzzy, in its catalog. Messages of a catalog that its template
# does not name (texts of other sources of the domain) are allowed.
set(failed FALSE)
foreach(pair IN LISTS PAIRS)
  string(FIND "${pair}" "=" at)
  string(SUBSTRING "${pair}" 0 ${at} catalog)
  math(EXPR after "${at} + 1")
  string(SUBSTRING "${pair}" ${after} -1 template)
  if(NOT EXISTS "${catalog}")
    message(SEND_ERROR "no catalog ${catalog}")
    set(failed TRUE)
    continue()
  endif()
  execute_process(COMMAND ${MSGCMP} ${catalog} ${template} RESULT_VARIABLE result ERROR_VARIABLE said)
  if(NOT result EQUAL 0)
    # The warnings about texts of other sources say nothing here.
    string(REGEX REPLACE "[^\n]*warning: this message is not used\n" "" said "${said}")
    message(SEND_ERROR "${catalog} lacks translations of ${template}:\n${said}")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "catalogs incomplete")
endif()

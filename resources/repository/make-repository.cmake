# Creates the repository from its schema unless one is already there: a
# repository beside the program holds the user's connections and history and
# is never replaced. When DEMO_TOOL is given, the new repository gets one
# connection to the demo database DEMO_DATABASE (written when missing).
# Run as: cmake -DSQLITE3=... -DSCHEMA=... -DTARGET=... [-DDEMO_TOOL=...
# -DDEMO_DATABASE=...] -P
if(EXISTS "${TARGET}")
  return()
endif()
set(partial "${TARGET}.new")
file(REMOVE "${partial}")
execute_process(COMMAND "${SQLITE3}" -bail "${partial}"
                INPUT_FILE "${SCHEMA}"
                RESULT_VARIABLE rc
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  file(REMOVE "${partial}")
  message(FATAL_ERROR "creating the empty repository failed: ${err}")
endif()
if(DEMO_TOOL)
  execute_process(COMMAND "${DEMO_TOOL}" "${partial}" "${DEMO_DATABASE}"
                  RESULT_VARIABLE rc
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    file(REMOVE "${partial}")
    message(FATAL_ERROR "adding the demo connection failed: ${err}")
  endif()
endif()
file(RENAME "${partial}" "${TARGET}")

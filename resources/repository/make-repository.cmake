# Creates the empty repository from its schema unless one is already there: a
# repository beside the program holds the user's connections and history and
# is never replaced. Run as: cmake -DSQLITE3=... -DSCHEMA=... -DTARGET=... -P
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
file(RENAME "${partial}" "${TARGET}")

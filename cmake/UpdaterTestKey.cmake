# Script mode: makes a password-less minisign key pair in KEY_DIR and writes
# OUTPUT, a copy of SOURCE preceded by the updater settings of the test
# program (endpoint https://updates.velto.test/velto/latest.json, that key).
file(MAKE_DIRECTORY "${KEY_DIR}")
execute_process(
  COMMAND "${MINISIGN}" -G -W -f -p "${KEY_DIR}/velto-update-test.pub" -s "${KEY_DIR}/velto-update-test.key"
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "minisign could not make the test key: ${err}")
endif()
execute_process(COMMAND base64 -w0 "${KEY_DIR}/velto-update-test.pub" OUTPUT_VARIABLE pubkey RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "base64 failed")
endif()
file(READ "${SOURCE}" body)
file(WRITE "${OUTPUT}.tmp"
  "// Generated for the update tests; do not edit.\n"
  "#define VELTO_UPDATER_ENDPOINT \"https://updates.velto.test/velto/latest.json\"\n"
  "#define VELTO_UPDATER_PUBKEY \"${pubkey}\"\n"
  "${body}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")

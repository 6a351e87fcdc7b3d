# Script mode: makes an Ed25519 key pair in KEY_DIR with openssl and writes
# OUTPUT, a copy of SOURCE preceded by the runtime settings of the test
# programs (that public key, no default manifest URL).
file(MAKE_DIRECTORY "${KEY_DIR}")
execute_process(
  COMMAND "${OPENSSL}" genpkey -algorithm ed25519 -out "${KEY_DIR}/runtime-test-key.pem"
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "openssl could not make the runtime test key: ${err}")
endif()
execute_process(
  COMMAND "${OPENSSL}" pkey -in "${KEY_DIR}/runtime-test-key.pem" -pubout -outform DER
          -out "${KEY_DIR}/runtime-test-key.pub.der"
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "openssl could not write the runtime test public key: ${err}")
endif()
# The DER form ends with the 32 raw key bytes.
file(READ "${KEY_DIR}/runtime-test-key.pub.der" der HEX)
string(LENGTH "${der}" len)
math(EXPR start "${len} - 64")
string(SUBSTRING "${der}" ${start} 64 pubkey)
string(TOLOWER "${pubkey}" pubkey)
file(WRITE "${KEY_DIR}/runtime-test-key.pub.hex" "${pubkey}")
file(READ "${SOURCE}" body)
file(WRITE "${OUTPUT}.tmp"
  "// Generated for the runtime tests; do not edit.\n"
  "#define VELTO_RUNTIME_RELEASE_KEY \"${pubkey}\"\n"
  "#define VELTO_RUNTIME_MANIFEST_URL \"\"\n"
  "${body}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")

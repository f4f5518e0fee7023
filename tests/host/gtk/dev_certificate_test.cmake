# Configures the project twice in a folder of its own: with a loopback service host and a
# development certificate (accepted), then with the production host and the certificate still
# in the cache (refused, naming the setting).
file(REMOVE_RECURSE ${BUILD})
set(common -S ${SOURCE} -B ${BUILD} -DHLASIVO_BUILD_TESTS=OFF -DHLASIVO_E2E=OFF -DHLASIVO_BACKEND=gtk)
execute_process(COMMAND ${CMAKE_COMMAND} ${common} -DHLASIVO_SERVICE_HOST=127.0.0.1:8443 -DHLASIVO_DEV_TLS_CERT=${CERT}
                RESULT_VARIABLE local_status OUTPUT_QUIET ERROR_VARIABLE local_error)
if(NOT local_status EQUAL 0)
  message(FATAL_ERROR "a loopback service host with a development certificate was refused:\n${local_error}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} ${common} -DHLASIVO_SERVICE_HOST=hlasivo.app
                RESULT_VARIABLE remote_status OUTPUT_QUIET ERROR_VARIABLE remote_error)
file(REMOVE_RECURSE ${BUILD})
if(remote_status EQUAL 0)
  message(FATAL_ERROR "the production service host was configured with the development certificate left in the cache")
endif()
if(NOT remote_error MATCHES "HLASIVO_DEV_TLS_CERT")
  message(FATAL_ERROR "the refusal does not name the setting:\n${remote_error}")
endif()

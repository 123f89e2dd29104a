# Runs the launcher as a user of scripts/run-system would, with the configuration,
# user configuration and runtime folders of a running system named in the environment,
# and fails when anything was written into them: the launcher keeps to a folder of its
# own.
#   cmake -DLAUNCHER=<path> -DFOLDER=<empty scratch folder> -P caller_folders_check.cmake
file(REMOVE_RECURSE "${FOLDER}")
foreach(sub config userconfig run)
  file(MAKE_DIRECTORY "${FOLDER}/${sub}")
endforeach()
execute_process(COMMAND "${LAUNCHER}" --list OUTPUT_VARIABLE names RESULT_VARIABLE listed TIMEOUT 120)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "qorvDesktopLauncher --list failed: ${listed}")
endif()
string(REGEX MATCH "^[^\n]+" first "${names}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "QORV_CONFIG_DIR=${FOLDER}/config"
          "QORV_USER_CONFIG_DIR=${FOLDER}/userconfig" "QORV_RUNTIME_DIR=${FOLDER}/run"
          "${LAUNCHER}" "${first}" --screenshot "${FOLDER}/shots"
  RESULT_VARIABLE shot TIMEOUT 240)
if(NOT shot EQUAL 0)
  message(FATAL_ERROR "qorvDesktopLauncher ${first} --screenshot failed: ${shot}")
endif()
file(GLOB_RECURSE written RELATIVE "${FOLDER}" "${FOLDER}/config/*" "${FOLDER}/userconfig/*" "${FOLDER}/run/*")
if(written)
  message(FATAL_ERROR "the launcher wrote into the caller's folders: ${written}")
endif()
file(REMOVE_RECURSE "${FOLDER}")

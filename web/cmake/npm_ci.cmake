# Installs the locked packages into web/node_modules unless they already match the lock
# file. Every build folder shares that one node_modules, so a second preset finds the
# packages in place and does not wipe them from under a build that is running.
#   cmake -DNPM=<npm> -DWEB_DIR=<web folder> -DSTAMP=<file> -P npm_ci.cmake
file(SHA256 "${WEB_DIR}/package-lock.json" lock_hash)
set(marker "${WEB_DIR}/node_modules/.ravik-lock-sha256")
set(installed "")
if(EXISTS "${marker}")
  file(READ "${marker}" installed)
endif()
if(NOT installed STREQUAL lock_hash)
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error
                  WORKING_DIRECTORY "${WEB_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed (${rc}); the npm registry must be reachable, or configure with -DRAVIK_BUILD_WEB=OFF")
  endif()
  file(WRITE "${marker}" "${lock_hash}")
endif()
file(TOUCH "${STAMP}")

# The sandbox runner build/sandbox (from tests/sandbox.in) that every test
# and fuzz target runs in, with the path of the built plug-in filled in. In a
# cross build it runs the target's programs under the emulator. Sets SANDBOX
# in the including folder; the file is generated once.
set(SANDBOX ${CMAKE_BINARY_DIR}/sandbox)
include_guard(GLOBAL)
file(READ ${CMAKE_SOURCE_DIR}/tests/sandbox.in LINEAR_SANDBOX_TEXT)
string(REPLACE "@LINEAR_CGI@" "$<TARGET_FILE:linear_cgi>" LINEAR_SANDBOX_TEXT "${LINEAR_SANDBOX_TEXT}")
set(LINEAR_SANDBOX_EMULATOR "")
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " LINEAR_SANDBOX_EMULATOR)
endif()
string(REPLACE "@LINEAR_EMULATOR@" "${LINEAR_SANDBOX_EMULATOR}" LINEAR_SANDBOX_TEXT "${LINEAR_SANDBOX_TEXT}")
file(GENERATE OUTPUT ${SANDBOX} CONTENT "${LINEAR_SANDBOX_TEXT}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The independent AES check: a tool writes protected packets with random keys,
# a script decrypts them with openssl.
add_executable(tessaryn-protect-tool ${CMAKE_CURRENT_SOURCE_DIR}/net/tools/ProtectTool.cpp)
target_link_libraries(tessaryn-protect-tool PRIVATE tessaryn)
add_test(NAME net.ProtectionMatchesOpenssl
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/net/check_protection.sh $<TARGET_FILE:tessaryn-protect-tool>)
set_tests_properties(net.ProtectionMatchesOpenssl PROPERTIES LABELS net ENVIRONMENT "TZ=UTC")

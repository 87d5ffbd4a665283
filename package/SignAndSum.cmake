# Run by CPack on the zip's files before it packs them. When
# TIDOR_SIGNING_CERT (a PEM certificate chain) and TIDOR_SIGNING_KEY (its PEM
# private key) are set, both programs are signed with Authenticode. The
# signing time is the release's, so that one key signs one commit to the same
# bytes. SHA256SUMS then lists what the zip holds, as sha256sum -c reads it.

set(folder ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
set(programs tidor.exe tidorcmd.exe)

set(cert "$ENV{TIDOR_SIGNING_CERT}")
set(key "$ENV{TIDOR_SIGNING_KEY}")
if(cert OR key)
  if(NOT cert OR NOT key)
    message(FATAL_ERROR "TIDOR_SIGNING_CERT and TIDOR_SIGNING_KEY are given together or not at all")
  endif()
  find_program(osslsigncode osslsigncode REQUIRED)
  set(time "$ENV{SOURCE_DATE_EPOCH}")
  if(time STREQUAL "")
    string(TIMESTAMP time "%s" UTC)
  endif()
  foreach(program IN LISTS programs)
    execute_process(
      COMMAND ${osslsigncode} sign -certs ${cert} -key ${key} -h sha256 -n Tidor -time ${time}
              -in ${folder}/${program} -out ${folder}/${program}.signed
      RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "signing ${program} failed:\n${output}")
    endif()
    file(RENAME ${folder}/${program}.signed ${folder}/${program})
    # osslsigncode writes its output with the umask's modes.
    file(CHMOD ${folder}/${program} FILE_PERMISSIONS
         OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    message(STATUS "Signed ${program}")
  endforeach()
endif()

set(sums "")
foreach(file IN LISTS programs ITEMS README.txt)
  file(SHA256 ${folder}/${file} sum)
  string(APPEND sums "${sum}  ${file}\n")
endforeach()
file(WRITE ${folder}/SHA256SUMS "${sums}")
file(CHMOD ${folder}/SHA256SUMS FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Run by CPack on the zip it made. CPack takes the members in the order the
# file system lists them, which differs between file systems; the zip is
# written again with its members in name order, at the time CPack gave them
# (SOURCE_DATE_EPOCH).

cmake_path(GET CPACK_TEMPORARY_INSTALL_DIRECTORY PARENT_PATH parent)
file(GLOB_RECURSE members LIST_DIRECTORIES false RELATIVE ${parent} ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
list(SORT members)
file(REMOVE ${CPACK_PACKAGE_FILES})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf ${CPACK_PACKAGE_FILES} --format=zip -- ${members}
  WORKING_DIRECTORY ${parent}
  COMMAND_ERROR_IS_FATAL ANY)

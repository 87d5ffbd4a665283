# Run by CPack on the Debian package it made. CPack counts into the
# Installed-Size field the sizes the file system gives its folders (4 KiB
# each on ext4, a few bytes on tmpfs, other sizes on xfs or btrfs), so the
# same package made on two file systems differed in that field. The field is
# counted again as dpkg-gencontrol counts it, from what the package installs
# (each file's size rounded up to KiB, 1 KiB for any other entry), and the
# control member is packed again in a fixed way: names sorted, owner root,
# the release's time.

find_program(ar ar REQUIRED)
find_program(tar tar REQUIRED)
find_program(gzip gzip REQUIRED)
set(deb ${CPACK_PACKAGE_FILES})
set(work ${CPACK_TOPLEVEL_DIRECTORY}/installed-size)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/control)
execute_process(COMMAND ${ar} x ${deb} WORKING_DIRECTORY ${work} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${tar} -xzf ../control.tar.gz WORKING_DIRECTORY ${work}/control COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${tar} -tvzf data.tar.gz WORKING_DIRECTORY ${work}
                OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)

set(kib 0)
string(REPLACE "\n" ";" entries "${listing}")
foreach(entry IN LISTS entries)
  if(entry MATCHES "^-[^ ]+ +[^ ]+ +([0-9]+) ")
    math(EXPR kib "${kib} + (${CMAKE_MATCH_1} + 1023) / 1024")
  elseif(NOT entry STREQUAL "")
    math(EXPR kib "${kib} + 1")
  endif()
endforeach()
file(READ ${work}/control/control control)
string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
file(WRITE ${work}/control/control "${control}")
file(CHMOD ${work}/control/control ${work}/control/md5sums FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(time "$ENV{SOURCE_DATE_EPOCH}")
if(time STREQUAL "")
  set(time 0)
endif()
execute_process(
  COMMAND ${tar} --format=gnu --sort=name --owner=0 --group=0 --numeric-owner --mtime=@${time}
          -C ${work}/control -cf - ./control ./md5sums
  COMMAND ${gzip} -9n
  OUTPUT_FILE ${work}/control.tar.gz
  COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${deb})
# D: members without times, owners or modes of their own.
execute_process(COMMAND ${ar} rcD ${deb} debian-binary control.tar.gz data.tar.gz
                WORKING_DIRECTORY ${work} COMMAND_ERROR_IS_FATAL ANY)

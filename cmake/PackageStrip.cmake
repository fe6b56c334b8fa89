# Run by cpack on the staged package (CPACK_PRE_BUILD_SCRIPTS): the programs,
# already stripped, also lose the compilers' .comment and .note sections, as
# Debian's own packages do; nothing at run time reads them.
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}/usr/bin/*")
foreach(program IN LISTS programs)
  execute_process(
    COMMAND ${CPACK_OBJCOPY} --remove-section=.comment --remove-section=.note ${program}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# Run by cpack on the staged package (CPACK_PRE_BUILD_SCRIPTS): the programs
# and the FFmpeg module, already stripped, also lose the compilers' .comment
# and .note sections, as Debian's own packages do; nothing at run time reads
# them.
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}/usr/bin/*")
file(GLOB_RECURSE modules "${CPACK_TEMPORARY_DIRECTORY}/usr/lib/*.so")
foreach(program IN LISTS programs modules)
  execute_process(
    COMMAND ${CPACK_OBJCOPY} --remove-section=.comment --remove-section=.note ${program}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The programs hardened as Debian's own packages are: fortified libc calls in
# optimised builds (glibc checks them only with optimisation) and the whole
# GOT read-only from the start (RELRO is the toolchain's default, "now" is
# not). Not with the sanitizers, which check those calls themselves.
if(NOT KELVARON_SANITIZE)
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,now)
endif()

# kelvaron_include_root(<target>)
# Gives the library made in the calling src/<lib> folder an include root of
# its own, so that a target sees the headers of its own library and of the
# libraries it links, and an #include "<other>/x.h" that CMake does not
# declare fails to build.
#
# The root is <build>/include/<lib>, holding one entry, <lib>, a symbolic link
# to the source folder: "<lib>/x.h" finds src/<lib>/x.h through it, and no
# other folder of src/ is reachable. The quoted-include search next to the
# including file cannot reach another library either: it looks in
# src/<lib>/ (or, for a header found through a root, in the link), where no
# folder of another library lies. Only an include holding ".." could climb
# out; no include in src/ is written so.
function(kelvaron_include_root target)
  get_filename_component(lib ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${CMAKE_BINARY_DIR}/include/${lib})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${lib} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# Run by `cmake --install`: writes tesserine.pc for the prefix being
# installed to, with its folders absolute, and installs it in the library
# folder's pkgconfig/. A system install (prefix /usr) thus gives
# -ltesserine alone, pkg-config leaving out the system's own folders.
# Set by the install rule: TESSERINE_PC_TEMPLATE, TESSERINE_PC_OUTPUT,
# TESSERINE_LIBDIR, TESSERINE_INCLUDEDIR (each relative to the prefix, or
# absolute) and TESSERINE_VERSION.
function(tesserine_absolute_folder folder result)
  if(IS_ABSOLUTE "${folder}")
    set(${result} "${folder}" PARENT_SCOPE)
  else()
    set(${result} "${prefix}/${folder}" PARENT_SCOPE)
  endif()
endfunction()

# A relative --prefix is taken from the folder the install runs in, as
# the install itself takes it.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
tesserine_absolute_folder("${TESSERINE_LIBDIR}" libdir)
tesserine_absolute_folder("${TESSERINE_INCLUDEDIR}" includedir)
set(version "${TESSERINE_VERSION}")
# Installs from one build folder may run at once (two tests do): each
# writes a file of its own, named for its destination.
string(MD5 destination "$ENV{DESTDIR}${prefix}")
set(written "${TESSERINE_PC_OUTPUT}.${destination}")
configure_file("${TESSERINE_PC_TEMPLATE}" "${written}" @ONLY)
file(INSTALL DESTINATION "${libdir}/pkgconfig" TYPE FILE FILES "${written}" RENAME tesserine.pc)
file(REMOVE "${written}")

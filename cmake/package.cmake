# cpack -G DEB, in a build folder: a Debian package made from the install rules.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME apple)
set(CPACK_PACKAGE_VENDOR "the apple authors")
set(CPACK_PACKAGE_CONTACT "the apple authors <apple@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reader-writer lock keeping a pair of integers whole")
# The synopsis is the summary above; this is the long description after it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A small program that shows what a reader-writer lock is for. One thread
swaps a pair of integers, 12 and 90, under the write hold; another sums
them under the read hold and prints 102, however the threads are
scheduled, because the reader never sees the pair half exchanged.
.
The package also holds racetally, which counts the sums a reader sees
with the holds and without them, and writerwait, which measures how long
a writer waits for the write hold while readers keep the lock busy.")
include(CPack)

# Copies a Markdown document for the installed documentation folder, where
# every document sits side by side: a link into doc/ or out of it becomes a
# link to the file beside it, and LICENSE is the package's copyright.
#   cmake -DIN=<file> -DOUT=<file> -P flatten.cmake
file(READ ${IN} text)
string(REPLACE "](doc/" "](" text "${text}")
string(REPLACE "](../" "](" text "${text}")
string(REPLACE "](LICENSE)" "](copyright)" text "${text}")
file(WRITE ${OUT} "${text}")

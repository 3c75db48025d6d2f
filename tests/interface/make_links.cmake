# cmake -DFOLDER=... -P make_links.cmake
# A page folder with symbolic links that lead out of it and within it, for the static-file tests.
# Made by the host for both builds: a Windows program under Wine cannot make links itself, but it
# follows those of the host as Windows follows its own.
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER}/ui/sub ${FOLDER}/elsewhere)
file(WRITE ${FOLDER}/secret.txt "secret\n")
file(WRITE ${FOLDER}/elsewhere/secret.txt "secret too\n")
file(WRITE ${FOLDER}/ui/app.css "body { color: #fff; }\n")
file(CREATE_LINK ../secret.txt ${FOLDER}/ui/out.txt SYMBOLIC)
file(CREATE_LINK ../elsewhere ${FOLDER}/ui/out SYMBOLIC)
file(CREATE_LINK ../app.css ${FOLDER}/ui/sub/in.css SYMBOLIC)
file(CREATE_LINK ui ${FOLDER}/ui-link SYMBOLIC)

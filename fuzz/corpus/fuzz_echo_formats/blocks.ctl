UTILS
    ;  my utilities
    MT=Utilities for DOS
    DF=TRUE
END
END
lower
    mt=Hello
    END
;comment
SECOND

    FD=c:\files\new
end
   stray
OPEN
    DF=yes please
